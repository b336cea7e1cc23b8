/*
 * Builds the parameterised SQL that both stores run. A statement's text grows with a one-byte mark
 * wherever a value is bound, while the parameters are kept in the same order; text() turns each
 * mark into the dialect's placeholder only at the end. This lets fragments built on their own,
 * such as value lists, be appended and still be numbered in sequence. whereClause turns each
 * constraint of a query into one condition joined by AND, and recurses with a deeper alias for a
 * nested query; pageClause adds the limit and offset as bound integers.
 */
#include "platform/BackendSql.h"

#include "platform/BackendObject.h"

// Field order is numbered, numberColumn, textColumn, hintClassFilter: SQLite keeps every field
// value in one column, while PostgreSQL splits numbers and text.
const SqlDialect SqlDialect::sqlite{false, "value", "value", true};
const SqlDialect SqlDialect::postgres{true, "number", "text", false};

Sql& Sql::bindText(const std::string& s) {
  text_ += kMark;
  params_.push_back({Param::Text, s});
  return *this;
}

Sql& Sql::bindReal(double d) {
  text_ += kMark;
  params_.push_back({Param::Real, {}, d});
  return *this;
}

Sql& Sql::bindInt(long long i) {
  text_ += kMark;
  params_.push_back({Param::Int, {}, 0, i});
  return *this;
}

void Sql::append(const Sql& other) {
  text_ += other.text_;
  params_.insert(params_.end(), other.params_.begin(), other.params_.end());
}

// Numbering happens here, after every append, so "a = \x01 AND b IN (\x01, \x01)" becomes "a = $1
// AND b IN ($2, $3)" for PostgreSQL and "a = ? AND b IN (?, ?)" for SQLite; the reserve allows
// about three characters per mark.
std::string Sql::text() const {
  std::string out;
  out.reserve(text_.size() + params_.size() * 3);
  int n = 0;
  for (char c : text_) {
    if (c != kMark)
      out += c;
    else if (dialect_->numbered)
      out += "$" + std::to_string(++n);
    else
      out += '?';
  }
  return out;
}

const char* builtInColumn(const std::string& key) {
  switch (builtInKey(key)) {
    case BuiltInKey::ObjectId:
      return "id";
    case BuiltInKey::CreatedAt:
      return "created_at";
    case BuiltInKey::UpdatedAt:
      return "updated_at";
    default:
      return nullptr;
  }
}

namespace {

bool isStoreDate(const std::string& key) {
  const BuiltInKey k = builtInKey(key);
  return k == BuiltInKey::CreatedAt || k == BuiltInKey::UpdatedAt;
}

// "alias.object IN (SELECT object FROM fields WHERE key = ?" ... then the caller closes it.
void fieldSubquery(Sql& sql, const std::string& alias, const std::string& key, bool negate = false) {
  sql << alias << ".object " << (negate ? "NOT IN" : "IN") << " (SELECT object FROM fields WHERE key = ";
  sql.bindText(key);
}

// A value compared with a field: its type code and the value bound.
bool bindFieldValue(Sql& sql, const FValue& v) {
  // The type code is matched along with the value, so a number 1 does not match a stored boolean
  // or date of 1; a boolean is bound as 1 or 0.
  const std::string number = std::string(" AND ") + sql.dialect().numberColumn + " = ";
  const std::string text = std::string(" AND ") + sql.dialect().textColumn + " = ";
  switch (v.kind()) {
    case FValue::Kind::Number:
      sql << number;
      sql.bindReal(v.asNumber());
      sql << " AND type = 'n'";
      return true;
    case FValue::Kind::Bool:
      sql << number;
      sql.bindReal(v.asBool() ? 1 : 0);
      sql << " AND type = 'b'";
      return true;
    case FValue::Kind::String:
      sql << text;
      sql.bindText(v.asString());
      sql << " AND type = 's'";
      return true;
    case FValue::Kind::Date:
      sql << number;
      sql.bindReal(v.asDate());
      sql << " AND type = 'd'";
      return true;
    case FValue::Kind::ObjectRef: {
      const auto& o = v.asObject();
      sql << text;
      sql.bindText(o ? o->objectId() : std::string());
      sql << " AND type = 'p' AND ref_class = ";
      sql.bindText(o ? o->className() : std::string());
      return true;
    }
    // Nil, null, arrays and dictionaries are not stored as comparable values; the caller then adds
    // AND FALSE.
    default:
      return false;
  }
}

// The identifier's values among a constraint's, as text.
Sql identifierList(const Sql& like, const BackendQuery::Constraint& c) {
  Sql list(like.dialect());
  for (const auto& v : c.values)
    if (const auto text = identifierText(v)) {
      // empty() counts bound values, not text, so it reports whether this is the first item and
      // needs no comma.
      list << (list.empty() ? "" : ", ");
      list.bindText(*text);
    }
  return list;
}

// A constraint on the identifier, compared as text. An identifier is neither
// an object reference nor a date: matching a query or a date finds nothing.
void identifierCondition(Sql& sql, const std::string& alias, const BackendQuery::Constraint& c) {
  using K = BackendQuery::Constraint::Kind;
  switch (c.kind) {
    case K::Equals:
    case K::NotEqual:
      // With no identifier text, Equals can match nothing (FALSE) and NotEqual matches every
      // object (TRUE).
      if (const auto text = identifierText(c.value)) {
        sql << alias << ".id" << (c.kind == K::Equals ? " = " : " <> ");
        sql.bindText(*text);
      } else {
        sql << (c.kind == K::Equals ? "FALSE" : "TRUE");
      }
      return;
    case K::Exists:
      sql << "TRUE";
      return;
    case K::ContainedIn: {
      // Values that give no identifier text are skipped; when none is left, the condition is FALSE
      // rather than an empty IN ().
      const Sql list = identifierList(sql, c);
      if (list.empty()) {
        sql << "FALSE";
        return;
      }
      sql << alias << ".id IN (";
      sql.append(list);
      sql << ")";
      return;
    }
    default:
      sql << "FALSE";
      return;
  }
}

// Whether a constraint picks objects through an index (it can lead the
// query) rather than only filtering them.
bool selective(const BackendQuery::Constraint& c) {
  using K = BackendQuery::Constraint::Kind;
  // An identifier constraint can lead only when at least one of its values gives identifier text.
  if (builtInKey(c.key) == BuiltInKey::ObjectId) {
    if (c.kind == K::Equals) return identifierText(c.value).has_value();
    if (c.kind != K::ContainedIn) return false;
    for (const auto& v : c.values)
      if (identifierText(v)) return true;
    return false;
  }
  switch (c.kind) {
    case K::Equals:
    case K::MatchesQuery:
      return true;
    case K::ContainedIn:
      return !c.values.empty();
    case K::Exists:
    case K::GreaterThanDate:
    case K::LessThanDate:
      // createdAt and updatedAt are columns of objects with no fields index behind them, so
      // constraints on them only filter; on any other key the fields subquery can lead.
      return !isStoreDate(c.key);
    default:
      return false;
  }
}

}  // namespace

void whereClause(Sql& sql, const BackendQuery& q, int depth) {
  const SqlDialect& dialect = sql.dialect();
  // Each nesting depth has its own alias (o0, o1, ...), so a nested query's conditions do not
  // refer to the outer row.
  const std::string alias = "o" + std::to_string(depth);
  const char* sep = "";
  // Writes the separator before every condition but the first; a still-empty sep at the end means
  // no condition was written.
  auto next = [&] {
    sql << sep;
    sep = " AND ";
  };
  // Decided before the class condition is written, because the + hint on the class depends on
  // whether any constraint or a relation can lead.
  bool led = q.relationOwner != nullptr;
  for (const auto& c : q.constraints) led = led || selective(c);
  if (!q.className.empty()) {
    next();
    // With a constraint that finds its objects through an index, the class
    // only filters (SQLite: the unary + keeps its index from leading).
    sql << (led && dialect.hintClassFilter ? "+" : "") << alias << ".class = ";
    sql.bindText(q.className);
  }
  if (q.relationOwner) {
    next();
    // The owner is looked up by its identifier to get its row's object key, which relations refer
    // to.
    sql << alias << ".object IN (SELECT target FROM relations WHERE owner = (SELECT object FROM objects WHERE id = ";
    sql.bindText(q.relationOwner->objectId());
    sql << ") AND key = ";
    sql.bindText(q.relationKey);
    sql << ")";
  }
  using K = BackendQuery::Constraint::Kind;
  for (const auto& c : q.constraints) {
    next();
    if (builtInKey(c.key) == BuiltInKey::ObjectId) {
      identifierCondition(sql, alias, c);
      continue;
    }
    switch (c.kind) {
      case K::Equals:
      case K::NotEqual:
        // NotEqual uses NOT IN on the same subquery, so objects that lack the field also match.
        fieldSubquery(sql, alias, c.key, c.kind == K::NotEqual);
        if (!bindFieldValue(sql, c.value)) sql << " AND FALSE";
        sql << ")";
        break;
      case K::Exists:
        if (isStoreDate(c.key)) {
          sql << "TRUE";
        } else {
          fieldSubquery(sql, alias, c.key);
          sql << ")";
        }
        break;
      case K::ContainedIn: {
        // Only numbers and strings count; other values in the list, booleans included, are
        // ignored. For example, [2, "x"] gives "(type = 'n' AND number IN ($n)) OR (type = 's' AND
        // text IN ($m))".
        Sql numbers(dialect), strings(dialect);
        for (const auto& v : c.values) {
          if (v.kind() == FValue::Kind::Number) {
            numbers << (numbers.empty() ? "" : ", ");
            numbers.bindReal(v.asNumber());
          } else if (v.kind() == FValue::Kind::String) {
            strings << (strings.empty() ? "" : ", ");
            strings.bindText(v.asString());
          }
        }
        if (numbers.empty() && strings.empty()) {
          sql << "FALSE";  // among no values: nothing matches
          break;
        }
        fieldSubquery(sql, alias, c.key);
        sql << " AND (";
        if (!numbers.empty()) {
          sql << "(type = 'n' AND " << dialect.numberColumn << " IN (";
          sql.append(numbers);
          sql << "))";
        }
        if (!strings.empty()) {
          if (!numbers.empty()) sql << " OR ";
          sql << "(type = 's' AND " << dialect.textColumn << " IN (";
          sql.append(strings);
          sql << "))";
        }
        sql << "))";
        break;
      }
      case K::MatchesQuery: {
        // The field must hold a reference whose identifier is among the objects that the inner
        // query, under the next alias, matches.
        const std::string inner = "o" + std::to_string(depth + 1);
        fieldSubquery(sql, alias, c.key);
        sql << " AND type = 'p' AND " << dialect.textColumn << " IN (SELECT " << inner << ".id FROM objects AS "
            << inner << " WHERE ";
        whereClause(sql, *c.inner, depth + 1);
        sql << "))";
        break;
      }
      case K::GreaterThanDate:
      case K::LessThanDate: {
        const char* op = c.kind == K::GreaterThanDate ? " > " : " < ";
        // Store dates are compared on their own column; other keys must hold a date field ('d')
        // whose number is compared.
        if (isStoreDate(c.key)) {
          sql << alias << "." << builtInColumn(c.key) << op;
          sql.bindReal(c.seconds);
        } else {
          fieldSubquery(sql, alias, c.key);
          sql << " AND type = 'd' AND " << dialect.numberColumn << op;
          sql.bindReal(c.seconds);
          sql << ")";
        }
        break;
      }
    }
  }
  // A query with no class, relation or constraint matches every object.
  if (!*sep) sql << "TRUE";
}

void pageClause(Sql& sql, const BackendQuery& query) {
  sql << " LIMIT ";
  // A negative limit means the default limit and a negative skip means none; both are bound as
  // integers.
  sql.bindInt(query.limit < 0 ? BackendQuery::kDefaultLimit : query.limit);
  sql << " OFFSET ";
  sql.bindInt(query.skip < 0 ? 0 : query.skip);
}
