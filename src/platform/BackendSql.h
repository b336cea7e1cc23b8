#pragma once
// The SQL both forms of the backend's store build from a query: the same
// conditions over the same three tables, written for SQLite (one value
// column, `?` parameters) or PostgreSQL (a number and a text column, `$n`
// parameters). Class names, keys and values are always parameters.
#include <string>
#include <vector>

#include "platform/BackendQuery.h"

struct SqlDialect {
  bool numbered;             // $1, $2 ... rather than ?
  const char* numberColumn;  // where fields keep numbers, booleans (0, 1) and dates
  const char* textColumn;    // where fields keep strings and referenced identifiers
  bool hintClassFilter;      // keep the class index from leading when a constraint can (SQLite's planner needs it)

  static const SqlDialect sqlite;
  static const SqlDialect postgres;
};

// A statement's text and its parameters, in the order they appear.
class Sql {
 public:
  struct Param {
    enum Kind { Text, Real, Int } kind;
    std::string text;
    double real = 0;
    long long integer = 0;
  };

  explicit Sql(const SqlDialect& dialect) : dialect_(&dialect) {}
  const SqlDialect& dialect() const { return *dialect_; }

  Sql& operator<<(const char* s) {
    text_ += s;
    return *this;
  }
  Sql& operator<<(const std::string& s) {
    text_ += s;
    return *this;
  }
  Sql& bindText(const std::string& s);
  Sql& bindReal(double d);
  Sql& bindInt(long long i);
  void append(const Sql& other);

  // The text with the dialect's parameter marks.
  std::string text() const;
  const std::vector<Param>& params() const { return params_; }
  bool empty() const { return params_.empty(); }

 private:
  static constexpr char kMark = '\x01';  // a parameter's place until text()
  const SqlDialect* dialect_;
  std::string text_;
  std::vector<Param> params_;
};

// The objects table's column of a built-in key (objectId, createdAt,
// updatedAt); null for every other key, which is a field.
const char* builtInColumn(const std::string& key);

// The conditions of a query on the objects table under the alias o<depth>,
// joined by AND (TRUE when there are none). Each constraint on a field is an
// IN subquery on fields that its (key, value) index answers.
void whereClause(Sql& sql, const BackendQuery& query, int depth);

// " LIMIT n OFFSET m" of a find: the default limit when none is set.
void pageClause(Sql& sql, const BackendQuery& query);
