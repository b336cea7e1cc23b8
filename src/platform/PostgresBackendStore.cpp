/*
 * Builds each backend request as one PostgreSQL statement. A write chains common table
 * expressions: o makes, updates or deletes the object row, and s, i, ra and rr draw from o's
 * result, so they write nothing when o returns no row. Saves go through Pending: take pulls the
 * changes off the object, writeTaken turns them into a BackendWrite and runs write, and settle
 * hands the object either its stored result or its changes back.
 */
#include "platform/PostgresBackendStore.h"

#include <set>
#include <utility>

#include "platform/BackendSql.h"

namespace {

// The server's clock, seconds since 1970.
const char kNow[] = "extract(epoch FROM now())::float8";

// A reference's identifier: the object's own, its reserved one, or none.
std::string referencedId(const BackendObject& object, const std::string& ownId, const BackendObject& target) {
  // An object naming itself gets ownId, which for a new object is the identifier being created and
  // may not be on the object yet.
  if (&target == &object) return ownId;
  std::string id = target.objectId();
  return id.empty() ? target.reservedId() : id;
}

// One row of a VALUES list: each value cast, so a column that is null in
// every row still has its type.
void setRow(Sql& sql, const std::string& key, const FValue& v, bool first) {
  sql << (first ? "(" : ", (");
  sql.bindText(key);
  sql << "::text, ";
  // Numbers, booleans and dates share one layout: a tag plus the number column, with text and
  // ref_class null. So true becomes ('b', 1, NULL, NULL), and fieldValue turns it back by testing
  // number != 0.
  auto number = [&](const char* type, double d) {
    sql << "'" << type << "'::text, ";
    sql.bindReal(d);
    sql << "::float8, NULL::text, NULL::text)";
  };
  switch (v.kind()) {
    case FValue::Kind::Number:
      number("n", v.asNumber());
      return;
    case FValue::Kind::Bool:
      number("b", v.asBool() ? 1 : 0);
      return;
    case FValue::Kind::Date:
      number("d", v.asDate());
      return;
    case FValue::Kind::String:
      sql << "'s'::text, NULL::float8, ";
      sql.bindText(v.asString());
      sql << "::text, NULL::text)";
      return;
    default: {  // a reference, already by identifier
      const auto& target = v.asObject();
      sql << "'p'::text, NULL::float8, ";
      // The reference's identifier goes in text and its class in ref_class, the order in which
      // fieldValue reads them back.
      sql.bindText(target->objectId());
      sql << "::text, ";
      sql.bindText(target->className());
      sql << "::text)";
      return;
    }
  }
}

// Relation edits as what they end in: the last edit of a member wins.
std::map<std::pair<std::string, std::string>, bool> relationOutcome(const BackendObject::Changes& changes) {
  std::map<std::pair<std::string, std::string>, bool> out;
  // Keyed by relation key and member identifier, so adding and then removing member A under k in
  // one save leaves {(k, A): false}, a removal only.
  for (const auto& edit : changes.relations) out[{edit.key, edit.member->objectId()}] = edit.add;
  return out;
}

// A store's field as a value.
FValue fieldValue(const PgResult& r, int row, int col) {
  const std::string type = r.text(row, col);
  if (type == "n") return FValue::number(r.number(row, col + 1));
  if (type == "b") return FValue::boolean(r.number(row, col + 1) != 0);
  if (type == "d") return FValue::date(r.number(row, col + 1));
  if (type == "s") return FValue::string(r.text(row, col + 2));
  if (type == "p") return FValue::reference(BackendObject::withoutData(r.text(row, col + 3), r.text(row, col + 2)));
  return {};
}

}  // namespace

BackendError BackendWrite::of(BackendObject& object, BackendObject::Changes changes, bool reserve, BackendWrite& out) {
  out = BackendWrite();
  out.className = object.className();
  out.objectId = object.objectId();
  // Without a stored identifier the object is created. It is created under its reserved identifier
  // when it has one, which write may find already made, and otherwise under a fresh random one.
  if (out.objectId.empty()) {
    out.creates = true;
    out.objectId = object.reservedId();
    out.reserved = !out.objectId.empty();
    if (out.objectId.empty()) {
      if (!randomObjectId(out.objectId)) return {BackendError::kInternal, "no random identifier"};
      if (reserve) {
        object.reserveId(out.objectId);
        out.reserved = true;
      }
    }
  }
  for (auto& [key, op] : changes.ops) {
    // Only set references are rewritten; increments and plain values pass through.
    if (op.increment || op.value.kind() != FValue::Kind::ObjectRef) continue;
    const auto& target = op.value.asObject();
    const std::string id = referencedId(object, out.objectId, *target);
    if (id.empty()) return {BackendError::kMissingObjectId, "key " + key + " refers to an object that was never saved"};
    op.value = FValue::reference(BackendObject::withoutData(target->className(), id));
  }
  for (auto& edit : changes.relations) {
    const std::string id = referencedId(object, out.objectId, *edit.member);
    if (id.empty())
      return {BackendError::kMissingObjectId, "relation " + edit.key + " holds an object that was never saved"};
    edit.member = BackendObject::withoutData(edit.member->className(), id);
  }
  out.changes = std::move(changes);
  return {};
}

PostgresBackendStore::PostgresBackendStore(std::string connectionText, int timeoutMs, const StopSignal* stop)
    : timeoutMs_(timeoutMs), connection_(std::move(connectionText), stop) {}

PgConnection::Clock::time_point PostgresBackendStore::deadline() const {
  return PgConnection::Clock::now() + std::chrono::milliseconds(timeoutMs_);
}

BackendError PostgresBackendStore::open() { return connection_.connect(deadline()); }

// A save on its way: the object, the changes taken from it, the outcome.
struct PostgresBackendStore::Pending {
  BackendObject* object = nullptr;
  std::string knownId;
  BackendObject::Changes changes;
  BackendWrite w;
  BackendWritten written;
  BackendError err;
  bool wrote = false;

  // A new object is written even with no changes, so that it gets created; only a stored object
  // without changes has nothing to send.
  bool nothing() const { return !knownId.empty() && changes.empty(); }
  // Its changes name objects, which must be stored before it is written.
  bool refers() const {
    if (!changes.relations.empty()) return true;
    for (const auto& [key, op] : changes.ops)
      if (!op.increment && op.value.kind() == FValue::Kind::ObjectRef) return true;
    return false;
  }
  // The object takes the outcome: its identifier and sums, or its changes back.
  void settle() {
    // On failure the taken changes go back to the object for a later save; with no failure and no
    // write, the object is left as it is.
    if (err)
      object->restoreChanges(std::move(changes));
    else if (wrote)
      object->saved(w.objectId, written.createdAt, written.updatedAt, changes, written.sums);
  }
};

PostgresBackendStore::Pending PostgresBackendStore::take(BackendObject& object) {
  Pending p;
  p.object = &object;
  p.knownId = object.objectId();
  // The changes leave the object here, before any write, which is why every path through save and
  // saveAll ends in settle.
  p.changes = object.takeChanges();
  return p;
}

// The save's outcome in p.err.
void PostgresBackendStore::writeTaken(Pending& p) {
  // A fresh identifier someone else holds (a chance in 10^17): another one.
  for (int attempt = 0;; ++attempt) {
    // Rebuilt from the unchanged p.changes with reserve false, so the fresh identifier is not
    // fixed on the object and each attempt draws a new one.
    p.err = BackendWrite::of(*p.object, p.changes, false, p.w);
    if (!p.err) p.err = write(p.w, p.written);
    // Only a fresh, unreserved create that write answered with kObjectNotFound is tried again,
    // with at most nine tries in all (attempts 0 to 8).
    if (p.err.code != BackendError::kObjectNotFound || !p.w.creates || p.w.reserved || attempt == 8) break;
  }
  p.wrote = !p.err;
}

BackendError PostgresBackendStore::save(BackendObject& object) {
  Pending p = take(object);
  // A save with nothing to send skips the server but still settles, with an empty error.
  if (!p.nothing()) writeTaken(p);
  p.settle();
  return p.err;
}

void PostgresBackendStore::saveAll(const std::vector<BackendObject*>& objects, std::vector<BackendError>& errors) {
  std::vector<Pending> all;
  all.reserve(objects.size());
  for (BackendObject* object : objects) all.push_back(take(*object));
  // Splits the list into runs: a save that refers stands alone, and any other save extends over
  // the non-referring saves after it. For example, [plain, plain, refers, plain] gives a group of
  // two, then the referring save, then the last one alone.
  for (std::size_t k = 0; k < all.size();) {
    std::size_t end = k + 1;
    if (!all[k].refers())
      while (end < all.size() && !all[end].refers()) ++end;
    if (end - k > 1) {
      saveGroup(&all[k], end - k);
    } else {
      if (!all[k].nothing()) writeTaken(all[k]);
      all[k].settle();
    }
    k = end;
  }
  errors.clear();
  for (const Pending& p : all) errors.push_back(p.err);
}

void PostgresBackendStore::saveGroup(Pending* saves, std::size_t n) {
  BackendError err = connection_.begin(deadline());
  // The group stops at its first failing save; the saves after it are not tried here.
  for (std::size_t i = 0; i < n && !err; ++i)
    if (!saves[i].nothing()) {
      writeTaken(saves[i]);
      err = saves[i].err;
    }
  if (!err)
    err = connection_.commit(deadline());
  else
    connection_.rollback(deadline());
  // After a lost connection or a timeout nothing is retried; each save with something to send
  // takes the group's error.
  const bool away = err.code == BackendError::kConnectionFailed || err.code == BackendError::kTimeout;
  for (std::size_t i = 0; i < n; ++i) {
    Pending& p = saves[i];
    if (err && !away) {
      // One was refused, or another client's transaction crossed this one:
      // nothing was kept, and each goes alone, as it would have.
      p.err = {};
      p.wrote = false;
      if (!p.nothing()) writeTaken(p);
    } else if (err && !p.nothing()) {
      p.err = err;
    }
    p.settle();
  }
}

BackendError PostgresBackendStore::write(const BackendWrite& w, BackendWritten& out) {
  out = BackendWritten();
  Sql sql(SqlDialect::postgres);
  // A non-empty key applies the write at most once: e records the key, and the object's CTE is
  // conditioned on e having inserted a row.
  const bool entry = !w.key.empty();
  const char* onlyOnce = entry ? " WHERE EXISTS (SELECT FROM e)" : "";
  sql << "WITH ";
  if (entry) {
    sql << "e AS (INSERT INTO applied_entries (key, applied_at) VALUES (";
    sql.bindText(w.key);
    // ON CONFLICT DO NOTHING returns no row for a key applied before, so e is empty and o does
    // nothing.
    sql << ", " << kNow << ") ON CONFLICT DO NOTHING RETURNING key), ";
  }
  if (w.remove) {
    sql << "o AS (DELETE FROM objects WHERE id = ";
    sql.bindText(w.objectId);
    sql << (entry ? " AND EXISTS (SELECT FROM e)" : "") << " RETURNING object, id, created_at, updated_at)";
  } else if (w.creates) {
    sql << "o AS (INSERT INTO objects (id, class, created_at, updated_at) SELECT ";
    sql.bindText(w.objectId);
    sql << ", ";
    sql.bindText(w.className);
    // t comes from a one-row subquery, so created_at and updated_at get the same server time;
    // onlyOnce drops that row when e is empty.
    sql << ", t, t FROM (SELECT " << kNow << " AS t) AS now" << onlyOnce << " ON CONFLICT (id) DO "
        << (w.reserved ? "UPDATE SET updated_at = excluded.updated_at WHERE objects.class = excluded.class"
                       : "NOTHING")
        << " RETURNING object, id, created_at, updated_at)";
  } else {
    // An update of an absent identifier returns no row from o, so everything drawn from o writes
    // nothing and the call reports kObjectNotFound.
    sql << "o AS (UPDATE objects SET updated_at = " << kNow << " WHERE id = ";
    sql.bindText(w.objectId);
    sql << (entry ? " AND EXISTS (SELECT FROM e)" : "") << " RETURNING object, id, created_at, updated_at)";
  }

  bool sets = false, increments = false;
  for (const auto& [key, op] : w.changes.ops) (op.increment ? increments : sets) = true;
  if (sets) {
    sql << ", s AS (INSERT INTO fields (object, key, type, number, text, ref_class) "
           "SELECT o.object, v.* FROM o, (VALUES ";
    bool first = true;
    for (const auto& [key, op] : w.changes.ops) {
      if (op.increment) continue;
      setRow(sql, key, op.value, first);
      first = false;
    }
    sql << ") AS v ON CONFLICT (object, key) DO UPDATE SET type = excluded.type, number = excluded.number, "
           "text = excluded.text, ref_class = excluded.ref_class)";
  }
  if (increments) {
    // Added to what the server holds; a key holding something other than a
    // number fails the whole statement (the type constraint).
    sql << ", i AS (INSERT INTO fields (object, key, type, number) SELECT o.object, v.key, 'n', v.amount "
           "FROM o, (VALUES ";
    bool first = true;
    for (const auto& [key, op] : w.changes.ops) {
      if (!op.increment) continue;
      sql << (first ? "(" : ", (");
      sql.bindText(key);
      sql << "::text, ";
      sql.bindReal(op.amount);
      sql << "::float8)";
      first = false;
    }
    // excluded.number is the amount: a stored 5 plus an amount of 3 stores and returns 8, which
    // lands in sums; a new key is inserted with the amount itself.
    sql << ") AS v (key, amount) ON CONFLICT (object, key) DO UPDATE SET number = fields.number + excluded.number, "
           "type = CASE WHEN fields.type = 'n' THEN 'n' ELSE 'not a number' END RETURNING key, number)";
  }
  const auto relations = relationOutcome(w.changes);
  for (const bool add : {true, false}) {
    Sql rows(SqlDialect::postgres);
    for (const auto& [member, added] : relations) {
      if (added != add) continue;
      rows << (rows.empty() ? "(" : ", (");
      rows.bindText(member.first);
      rows << "::text, ";
      rows.bindText(member.second);
      rows << "::text)";
    }
    if (rows.empty()) continue;
    if (add) {
      // The object itself is not in the statement's view of objects yet.
      sql << ", ra AS (INSERT INTO relations (owner, key, target) SELECT o.object, v.key, "
             "CASE WHEN v.id = o.id THEN o.object ELSE t.object END FROM o CROSS JOIN (VALUES ";
      sql.append(rows);
      // A target missing from objects is dropped, except the object itself, which matches through
      // v.id = o.id; ON CONFLICT DO NOTHING makes re-adding a present member a no-op.
      sql << ") AS v (key, id) LEFT JOIN objects AS t ON t.id = v.id WHERE v.id = o.id OR t.object IS NOT NULL "
             "ON CONFLICT DO NOTHING)";
    } else {
      sql << ", rr AS (DELETE FROM relations AS r USING o, (VALUES ";
      sql.append(rows);
      sql << ") AS v (key, id), objects AS t WHERE r.owner = o.object AND r.key = v.key AND t.id = v.id "
             "AND r.target = t.object)";
    }
  }
  // Each result row is tagged with its source, so the loop below can tell apart the object's
  // times, each increment's sum and the entry marker.
  sql << " SELECT 'o', NULL, o.created_at, o.updated_at FROM o";
  if (increments) sql << " UNION ALL SELECT 'i', i.key, i.number, NULL FROM i";
  if (entry) sql << " UNION ALL SELECT 'e', NULL, NULL, NULL FROM e";

  PgResult r;
  if (BackendError err = connection_.exec(sql, deadline(), r)) return err;
  bool found = false;
  out.applied = !entry;
  for (int row = 0; row < r.rows(); ++row) {
    const std::string part = r.text(row, 0);
    if (part == "o") {
      found = true;
      out.createdAt = r.number(row, 2);
      out.updatedAt = r.number(row, 3);
    } else if (part == "i") {
      out.sums[r.text(row, 1)] = r.number(row, 2);
    } else if (part == "e") {
      out.applied = true;
    }
  }
  // A skipped replay and a delete both succeed without an o row. An applied save with no o row
  // means the object was absent or, for a create, that its identifier was taken.
  if (!out.applied || found || w.remove) return {};
  return {BackendError::kObjectNotFound, "object not found: " + w.objectId};
}

BackendError PostgresBackendStore::remove(BackendObject& object) {
  BackendWrite w;
  w.remove = true;
  w.className = object.className();
  w.objectId = object.objectId();
  if (w.objectId.empty()) return {};
  BackendWritten written;
  return write(w, written);
}

BackendError PostgresBackendStore::find(const BackendQuery& query,
                                        std::vector<std::shared_ptr<BackendObject>>& results) {
  results.clear();
  // The page, numbered in its order, and its objects' fields, in one
  // statement. Order keys join their field: objects without it sort lowest,
  // then numbers (booleans and dates too), then text by its bytes; ties keep
  // the order the objects were stored in.
  Sql page(SqlDialect::postgres);
  std::string orderBy;
  int joins = 0;
  for (const auto& order : query.orders) {
    const char* dir = order.descending ? " DESC, " : " ASC, ";
    // Built-in keys sort on the objects row's own column; any other key joins its field as s0, s1
    // and so on.
    if (const char* builtIn = builtInColumn(order.key)) {
      orderBy += std::string("o0.") + builtIn + dir;
      continue;
    }
    const std::string s = "s" + std::to_string(joins++);
    page << " LEFT JOIN fields AS " << s << " ON " << s << ".object = o0.object AND " << s << ".key = ";
    page.bindText(order.key);
    // A missing field ranks 0, a number 1 and text 2, and the number or the text then decides
    // within a rank. dir applies to the rank too, so in descending order objects without the field
    // come last.
    orderBy += "CASE WHEN " + s + ".number IS NOT NULL THEN 1 WHEN " + s + ".text IS NOT NULL THEN 2 ELSE 0 END" +
               dir + s + ".number" + dir + s + ".text" + dir;
  }
  orderBy += "o0.object";
  Sql sql(SqlDialect::postgres);
  sql << "SELECT p.id, p.class, p.created_at, p.updated_at, f.key, f.type, f.number, f.text, f.ref_class FROM ("
         "SELECT o0.object, o0.id, o0.class, o0.created_at, o0.updated_at, row_number() OVER (ORDER BY "
      << orderBy << ") AS pos FROM objects AS o0";
  sql.append(page);
  sql << " WHERE ";
  whereClause(sql, query, 0);
  sql << " ORDER BY " << orderBy;
  pageClause(sql, query);
  sql << ") AS p LEFT JOIN fields AS f ON f.object = p.object ORDER BY p.pos";

  PgResult r;
  if (BackendError err = connection_.exec(sql, deadline(), r)) return err;
  std::map<std::string, FValue> values;
  // The last object read takes the fields read for it.
  auto fill = [&] {
    if (!results.empty()) {
      BackendObject& o = *results.back();
      o.loaded(o.objectId(), o.createdAt(), o.updatedAt(), std::move(values));
    }
    values.clear();
  };
  for (int row = 0; row < r.rows(); ++row) {
    const std::string id = r.text(row, 0);
    // Rows arrive grouped by object, so a new id starts the next object, and the object before it
    // gets its collected fields.
    if (results.empty() || results.back()->objectId() != id) {
      fill();
      auto o = std::make_shared<BackendObject>(r.text(row, 1));
      // Loaded first without fields to set its identity and times; fill loads it again with the
      // same identity and times plus its fields.
      o->loaded(id, r.number(row, 2), r.number(row, 3), {});
      results.push_back(std::move(o));
    }
    if (!r.isNull(row, 4)) values.emplace(r.text(row, 4), fieldValue(r, row, 5));
  }
  fill();
  return {};
}

BackendError PostgresBackendStore::count(const BackendQuery& query, long long& result) {
  result = 0;
  Sql sql(SqlDialect::postgres);
  sql << "SELECT count(*) FROM objects AS o0 WHERE ";
  whereClause(sql, query, 0);
  PgResult r;
  if (BackendError err = connection_.exec(sql, deadline(), r)) return err;
  result = r.rows() ? r.integer(0, 0) : 0;
  return {};
}
