/*
 * Implements the value model's text forms and equality. Numbers print in their shortest form that
 * reads back the same. Dictionary keys and whole values are compared with the same operator==, so
 * setPair treats the number 1 and the boolean true as one key.
 */
#include "platform/FoundationValue.h"

#include <charconv>
#include <cmath>
#include <ctime>

#include "platform/BackendObject.h"

std::string numberText(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  char buf[32];
  // Without a format, to_chars gives the shortest text that reads back as the same double.
  const auto res = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, res.ptr);
}

void FValue::setPair(FValue key, FValue value) {
  // std::get throws when the value is not a dictionary; keys are found by a linear scan.
  auto& pairs = std::get<Dictionary>(v_);
  for (auto& p : pairs) {
    if (p.first == key) {
      p.second = std::move(value);
      return;
    }
  }
  pairs.emplace_back(std::move(key), std::move(value));
}

bool operator==(const FValue& a, const FValue& b) {
  using K = FValue::Kind;
  const K ka = a.kind(), kb = b.kind();
  const auto numeric = [](K k) { return k == K::Bool || k == K::Number; };
  // Booleans and numbers compare across kinds, so true equals 1 and false equals 0.
  if (numeric(ka) && numeric(kb)) return a.numberValue() == b.numberValue();
  if (ka != kb) return false;
  switch (ka) {
    case K::Nil:
    case K::Null:
      return true;
    case K::String:
      return a.asString() == b.asString();
    case K::Array:
      return a.asArray() == b.asArray();
    // Pair order does not matter: each key of a is looked up in b, and the sizes must match.
    case K::Dictionary: {
      const auto& da = a.asDictionary();
      const auto& db = b.asDictionary();
      if (da.size() != db.size()) return false;
      for (const auto& p : da) {
        bool found = false;
        for (const auto& q : db)
          if (p.first == q.first) {
            found = p.second == q.second;
            break;
          }
        if (!found) return false;
      }
      return true;
    }
    case K::Date:
      return a.asDate() == b.asDate();
    case K::ObjectRef:
      return a.asObject() == b.asObject();
    default:
      return false;
  }
}

std::string FValue::description() const {
  switch (kind()) {
    case Kind::Nil:
      return "(null)";
    case Kind::Null:
      return "<null>";
    case Kind::Bool:
      return asBool() ? "1" : "0";
    case Kind::Number:
      return numberText(asNumber());
    case Kind::String:
      return asString();
    case Kind::Array: {
      std::string s = "(";
      const char* sep = "";
      for (const auto& e : asArray()) {
        s += sep + e.description();
        sep = ", ";
      }
      return s + ")";
    }
    case Kind::Dictionary: {
      std::string s = "{";
      for (const auto& [k, v] : asDictionary()) s += k.description() + " = " + v.description() + "; ";
      return s + "}";
    }
    case Kind::Date: {
      const double t = asDate();
      // floor moves times before 1970 down a whole second, so -0.5 prints as 1969-12-31 23:59:59.
      const std::time_t secs = static_cast<std::time_t>(std::floor(t));
      std::tm utc{};
      gmtime_r(&secs, &utc);
      char buf[48];
      std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &utc);
      return buf;
    }
    case Kind::ObjectRef: {
      const auto& o = asObject();
      if (!o) return "(null)";
      const std::string id = o->objectId();
      // An object that has not been saved yet has no identifier and shows as "(new)".
      return "<" + o->className() + ": " + (id.empty() ? "(new)" : id) + ">";
    }
  }
  return {};
}
