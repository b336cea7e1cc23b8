#pragma once
// A query over one class of backend objects: constraints, orders, skip and
// limit. A plain value: a request runs on a copy, so a query can change while
// earlier requests run.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/FoundationValue.h"

struct BackendQuery {
  struct Constraint {
    enum class Kind { Equals, NotEqual, Exists, ContainedIn, MatchesQuery, GreaterThanDate, LessThanDate };
    Kind kind = Kind::Equals;
    std::string key;
    FValue value;                               // Equals, NotEqual: a number, string or object reference
    std::vector<FValue> values;                 // ContainedIn: numbers and strings
    std::shared_ptr<const BackendQuery> inner;  // MatchesQuery
    double seconds = 0;                         // date constraints: seconds since 1970
  };
  struct Order {
    std::string key;
    bool descending;
  };

  // Finds return at most this many objects when no limit is set.
  static constexpr long long kDefaultLimit = 100;

  BackendQuery() = default;
  explicit BackendQuery(std::string cls) : className(std::move(cls)) {}

  // Queries nest through MatchesQuery constraints; building the SQL and
  // copying or freeing a query recurse once per level, so nesting stops here.
  static constexpr int kMaxDepth = 64;

  std::string className;  // empty: any class (a relation whose class is not known)
  std::vector<Constraint> constraints;
  std::vector<Order> orders;
  long long skip = 0;
  long long limit = -1;  // below 0: the default

  // The members of the relation under `relationKey` of this object (the
  // owner's identifier is read when the query runs).
  std::shared_ptr<BackendObject> relationOwner;
  std::string relationKey;

  int depth = 1;  // this query and the deepest chain of queries it matches

  void add(Constraint c) { constraints.push_back(std::move(c)); }
};

// Keys every stored object has without a field of that name: its identifier
// and the store's two dates. Constraints and orders on them look at the
// object itself.
enum class BuiltInKey { None, ObjectId, CreatedAt, UpdatedAt };
inline BuiltInKey builtInKey(const std::string& key) {
  if (key == "objectId") return BuiltInKey::ObjectId;
  if (key == "createdAt") return BuiltInKey::CreatedAt;
  if (key == "updatedAt") return BuiltInKey::UpdatedAt;
  return BuiltInKey::None;
}

// A value compared with identifiers, as an identifier's text: a string as it
// is, a number as its shortest text; nothing for any other value, which no
// identifier equals.
inline std::optional<std::string> identifierText(const FValue& v) {
  if (v.kind() == FValue::Kind::String) return v.asString();
  if (v.kind() == FValue::Kind::Number) return numberText(v.asNumber());
  return std::nullopt;
}

// One running find or count; cancelling it means it never reports.
struct BackendRequest {
  std::atomic<bool> cancelled{false};
};
