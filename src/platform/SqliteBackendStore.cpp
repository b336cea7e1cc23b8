#include "platform/SqliteBackendStore.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdint>

#include "platform/BackendSql.h"

namespace {

// Every statement uses IF NOT EXISTS, so it can run on a file where only some of the tables exist.
const char kSchema[] =
    // object is the store's own key of an object (what fields and relations
    // refer to); id is the identifier scripts see.
    "CREATE TABLE IF NOT EXISTS objects ("
    "  object INTEGER PRIMARY KEY,"
    "  id TEXT NOT NULL UNIQUE,"
    "  class TEXT NOT NULL,"
    "  created_at REAL NOT NULL,"
    "  updated_at REAL NOT NULL);"
    "CREATE INDEX IF NOT EXISTS objects_by_class ON objects (class);"
    // value has no declared type, so numbers stay numbers and text stays text;
    // type says what the value is: n number, s string, b boolean, d date,
    // p object reference (value is its identifier, ref_class its class).
    "CREATE TABLE IF NOT EXISTS fields ("
    "  object INTEGER NOT NULL,"
    "  key TEXT NOT NULL,"
    "  type TEXT NOT NULL,"
    "  value,"
    "  ref_class TEXT,"
    "  PRIMARY KEY (object, key)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS fields_by_key_value ON fields (key, value, type);"
    "CREATE TABLE IF NOT EXISTS relations ("
    "  owner INTEGER NOT NULL,"
    "  key TEXT NOT NULL,"
    "  target INTEGER NOT NULL,"
    "  PRIMARY KEY (owner, key, target)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS relations_by_target ON relations (target);";

// Wall-clock seconds as a double, stored in created_at and updated_at.
double now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

SqliteBackendStore::SqliteBackendStore(std::string path, int busyTimeoutMs)
    : path_(std::move(path)), busyTimeoutMs_(busyTimeoutMs) {}

SqliteBackendStore::~SqliteBackendStore() { close(); }

void SqliteBackendStore::close() { db_.close(); }

BackendError SqliteBackendStore::failure(int rc) const {
  BackendError err;
  err.message = db_.message(rc);
  // Masking drops the extended part of the result code, so every SQLITE_IOERR variant lands on
  // SQLITE_IOERR. Busy or locked becomes kTimeout; problems with the file become
  // kConnectionFailed; anything else is kInternal.
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      err.code = BackendError::kTimeout;
      break;
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_PERM:
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_AUTH:
    case SQLITE_NOLFS:
      err.code = BackendError::kConnectionFailed;
      break;
    default:
      err.code = BackendError::kInternal;
  }
  return err;
}

BackendError SqliteBackendStore::check(int rc) const { return rc == SQLITE_OK ? BackendError() : failure(rc); }

BackendError SqliteBackendStore::open() {
  // Already open: an empty BackendError, which the callers treat as success.
  if (db_.isOpen()) return {};
  // WAL: readers never wait for the writer, and a crash mid-save leaves the
  // last committed state. NORMAL syncs at checkpoints, enough for a crash of
  // the program (not of the machine).
  BackendError err = check(db_.open(path_, busyTimeoutMs_));
  // A negative cache_size is a size in KiB, here about 32000 KiB of page cache.
  if (!err) err = check(db_.exec("PRAGMA synchronous=NORMAL; PRAGMA cache_size=-32000;"));
  if (!err) {
    int tables = 0;
    int rc;
    {
      SqliteStatement q;
      rc = db_.prepare(
          "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('objects', 'fields', 'relations')", q);
      if (rc == SQLITE_OK) rc = q.step();
      if (rc == SQLITE_ROW) tables = static_cast<int>(q.integer(0));
    }
    if (rc != SQLITE_ROW) {
      err = failure(rc);
    } else if (tables < 3) {
      SqliteTransaction transaction(db_);
      err = check(transaction.beginWrite());
      if (!err) err = check(db_.exec(kSchema));
      if (!err) err = check(transaction.commit());
    }
  }
  if (err) {
    // Any failure while opening is reported as a connection failure, and the connection is closed,
    // so the next call starts from scratch.
    if (err.code == BackendError::kInternal) err.code = BackendError::kConnectionFailed;
    close();
  }
  return err;
}

// Reads the triplet starting at col: type, value, ref_class. For "p" the value holds the
// referenced identifier and col + 2 its class; an unknown type gives a default FValue.
FValue storedFieldValue(const SqliteStatement& row, int col) {
  const std::string type = row.text(col);
  if (type == "n") return FValue::number(row.real(col + 1));
  if (type == "b") return FValue::boolean(row.integer(col + 1) != 0);
  if (type == "s") return FValue::string(row.text(col + 1));
  if (type == "d") return FValue::date(row.real(col + 1));
  if (type == "p") return FValue::reference(BackendObject::withoutData(row.text(col + 2), row.text(col + 1)));
  return {};
}

namespace {
// The statement of `sql` from the connection's cache, its parameters bound.
int prepareBound(SqliteDb& db, const Sql& sql, SqliteStatement& stmt) {
  const int rc = db.prepareCached(sql.text(), stmt);
  if (rc != SQLITE_OK) return rc;
  // SQLite numbers parameters from 1, in the order Sql collected them.
  int i = 1;
  for (const auto& p : sql.params()) {
    switch (p.kind) {
      case Sql::Param::Text:
        stmt.bindText(i, p.text);
        break;
      case Sql::Param::Real:
        stmt.bindReal(i, p.real);
        break;
      case Sql::Param::Int:
        stmt.bindInt(i, p.integer);
        break;
    }
    ++i;
  }
  return rc;
}
}  // namespace

BackendError SqliteBackendStore::save(BackendObject& object) {
  if (BackendError err = open()) return err;
  const std::string knownId = object.objectId();
  // The changes are taken out before writing and handed back on failure, so a failed save loses no
  // edit.
  BackendObject::Changes changes = object.takeChanges();
  // An object never saved is inserted even without changes; a saved one with no changes writes
  // nothing and keeps its updated_at.
  if (!knownId.empty() && changes.empty()) return {};  // nothing to write

  std::string id = knownId;
  double created = object.createdAt();
  const double t = now();
  std::map<std::string, double> sums;
  BackendError err;
  {
    SqliteTransaction transaction(db_);
    err = check(transaction.beginWrite());
    if (!err) {
      err = saveIn(object, changes, id, created, t, sums);
      // Committed only if every write in saveIn succeeded.
      if (!err) err = check(transaction.commit());
    }
  }
  if (err) {
    object.restoreChanges(std::move(changes));
    if (err.code == BackendError::kConnectionFailed) close();
    return err;
  }
  // The object learns its identifier, times, the changes written and the totals its increments
  // came to.
  object.saved(id, created, t, changes, sums);
  return {};
}

BackendError SqliteBackendStore::saveIn(BackendObject& object, const BackendObject::Changes& changes, std::string& id,
                                  double& created, double t, std::map<std::string, double>& sums) {
  long long row = 0;  // the store's key of the object
  if (id.empty()) {
    SqliteStatement insert;
    if (int rc =
            db_.prepareCached("INSERT INTO objects (id, class, created_at, updated_at) VALUES (?, ?, ?, ?)", insert))
      return failure(rc);
    // Up to nine attempts: a constraint failure means the random identifier hit the UNIQUE id
    // column, so another is drawn; any other error ends the save.
    for (int attempt = 0;; ++attempt) {
      if (!randomObjectId(id)) return {BackendError::kInternal, "no random identifier"};
      insert.bindText(1, id).bindText(2, object.className()).bindReal(3, t).bindReal(4, t);
      const int rc = insert.step();
      // Reset so the cached statement can be stepped again with new bindings.
      insert.reset();
      if (rc == SQLITE_DONE) break;
      if ((rc & 0xff) != SQLITE_CONSTRAINT || attempt == 8) return failure(rc);  // else: that identifier is taken
    }
    row = db_.lastInsertRowid();
    created = t;
  } else {
    SqliteStatement touch;
    // RETURNING yields the row key in the same statement that stamps updated_at.
    if (int rc = db_.prepareCached("UPDATE objects SET updated_at = ? WHERE id = ? RETURNING object", touch))
      return failure(rc);
    int rc = touch.bindReal(1, t).bindText(2, id).step();
    // No row updated: the store has no object with that identifier.
    if (rc == SQLITE_DONE) return {BackendError::kObjectNotFound, "object not found: " + id};
    if (rc != SQLITE_ROW) return failure(rc);
    row = touch.integer(0);
    // Stepped once more so the statement runs to completion.
    if ((rc = touch.step()) != SQLITE_DONE) return failure(rc);
  }

  for (const auto& [key, op] : changes.ops) {
    if (op.increment) {
      // Atomic across programs: the store adds to what it holds and says what
      // that came to.
      SqliteStatement inc;
      // A missing key is inserted with the amount. An existing number is added to: value 5 plus
      // amount 3 returns 8 into sums. A non-number fails the WHERE, so no row comes back and the
      // result is kIncorrectType.
      if (int rc = db_.prepareCached(
              "INSERT INTO fields (object, key, type, value) VALUES (?, ?, 'n', ?) "
              "ON CONFLICT (object, key) DO UPDATE SET value = value + excluded.value WHERE type = 'n' "
              "RETURNING value",
              inc))
        return failure(rc);
      int rc = inc.bindInt(1, row).bindText(2, key).bindReal(3, op.amount).step();
      if (rc == SQLITE_ROW) {
        sums[key] = inc.real(0);
        rc = inc.step();
      } else if (rc == SQLITE_DONE) {
        return {BackendError::kIncorrectType, "cannot increment a key that holds no number: " + key};
      }
      if (rc != SQLITE_DONE) return failure(rc);
      continue;
    }
    SqliteStatement put;
    if (int rc =
            db_.prepareCached("INSERT INTO fields (object, key, type, value, ref_class) VALUES (?, ?, ?, ?, ?) "
                              "ON CONFLICT (object, key) DO UPDATE SET type = excluded.type, value = excluded.value, "
                              "ref_class = excluded.ref_class",
                              put))
      return failure(rc);
    put.bindInt(1, row).bindText(2, key);
    const FValue& v = op.value;
    switch (v.kind()) {
      case FValue::Kind::Number:
        put.bindText(3, "n").bindReal(4, v.asNumber());
        break;
      case FValue::Kind::Bool:
        put.bindText(3, "b").bindInt(4, v.asBool() ? 1 : 0);
        break;
      case FValue::Kind::String:
        put.bindText(3, "s").bindText(4, v.asString());
        break;
      case FValue::Kind::Date:
        put.bindText(3, "d").bindReal(4, v.asDate());
        break;
      case FValue::Kind::ObjectRef: {
        const auto& target = v.asObject();
        // A reference to the object itself uses the identifier just assigned, which a new object's
        // objectId() does not hold yet.
        const std::string text = target.get() == &object ? id : target->objectId();
        if (text.empty())
          return {BackendError::kMissingObjectId, "key " + key + " refers to an object that was never saved"};
        put.bindText(3, "p").bindText(4, text).bindText(5, target->className());
        break;
      }
      default:
        return {BackendError::kInternal, "value the store cannot hold under key " + key};
    }
    const int rc = put.step();
    if (rc != SQLITE_DONE) return failure(rc);
  }

  for (const auto& edit : changes.relations) {
    const std::string target = edit.member.get() == &object ? id : edit.member->objectId();
    if (target.empty())
      return {BackendError::kMissingObjectId, "relation " + edit.key + " holds an object that was never saved"};
    SqliteStatement stmt;
    // The target is looked up by identifier, so one missing from the store inserts or deletes
    // nothing without an error. INSERT OR IGNORE makes adding an existing member a no-op.
    if (int rc = db_.prepareCached(edit.add ? "INSERT OR IGNORE INTO relations (owner, key, target) SELECT ?, ?, "
                                              "object FROM objects WHERE id = ?"
                                            : "DELETE FROM relations WHERE owner = ? AND key = ? AND target = "
                                              "(SELECT object FROM objects WHERE id = ?)",
                                   stmt))
      return failure(rc);
    const int rc = stmt.bindInt(1, row).bindText(2, edit.key).bindText(3, target).step();
    if (rc != SQLITE_DONE) return failure(rc);
  }
  return {};
}

BackendError SqliteBackendStore::remove(BackendObject& object) {
  if (BackendError err = open()) return err;
  const std::string id = object.objectId();
  // An object never saved has nothing stored, so removing it succeeds at once.
  if (id.empty()) return {};
  BackendError err;
  {
    SqliteTransaction transaction(db_);
    if ((err = check(transaction.beginWrite()))) return err;
    long long row = 0;
    bool stored = false;
    {
      SqliteStatement find;
      int rc = db_.prepareCached("SELECT object FROM objects WHERE id = ?", find);
      if (rc == SQLITE_OK) rc = find.bindText(1, id).step();
      if (rc == SQLITE_ROW) {
        row = find.integer(0);
        stored = true;
      } else if (rc != SQLITE_DONE) {
        err = failure(rc);
      }
    }
    // Fields, outgoing relations, incoming relations, then the object row, all in one transaction.
    // When the identifier is not stored the loop stops at once and the empty transaction commits
    // as success.
    static const char* const kDeletes[] = {
        "DELETE FROM fields WHERE object = ?",
        "DELETE FROM relations WHERE owner = ?",
        "DELETE FROM relations WHERE target = ?",
        "DELETE FROM objects WHERE object = ?",
    };
    for (const char* sql : kDeletes) {
      if (err || !stored) break;
      SqliteStatement stmt;
      if (int rc = db_.prepareCached(sql, stmt)) {
        err = failure(rc);
        break;
      }
      const int rc = stmt.bindInt(1, row).step();
      if (rc != SQLITE_DONE) err = failure(rc);
    }
    if (!err) err = check(transaction.commit());
  }
  if (err && err.code == BackendError::kConnectionFailed) close();
  return err;
}

BackendError SqliteBackendStore::loadFields(long long row, std::map<std::string, FValue>& values) {
  SqliteStatement stmt;
  if (int rc = db_.prepareCached("SELECT key, type, value, ref_class FROM fields WHERE object = ?", stmt))
    return failure(rc);
  stmt.bindInt(1, row);
  int rc;
  while ((rc = stmt.step()) == SQLITE_ROW) values.emplace(stmt.text(0), storedFieldValue(stmt, 1));
  return rc == SQLITE_DONE ? BackendError() : failure(rc);
}

BackendError SqliteBackendStore::find(const BackendQuery& query, std::vector<std::shared_ptr<BackendObject>>& results) {
  results.clear();
  if (BackendError err = open()) return err;
  // Order keys join their field; objects without it sort lowest. Ties keep
  // the order the objects were stored in.
  Sql sql(SqlDialect::sqlite);
  // The alias o0 is what whereClause is given (level 0) to refer to the object row.
  sql << "SELECT o0.object, o0.id, o0.class, o0.created_at, o0.updated_at FROM objects AS o0";
  std::string orderBy;
  int joins = 0;
  for (const auto& order : query.orders) {
    std::string column;
    if (const char* builtIn = builtInColumn(order.key)) {
      column = std::string("o0.") + builtIn;
    } else {
      // Each field order key gets its own LEFT JOIN alias s0, s1, and so on. Example: a field
      // order descending then a built-in ascending gives "s0.value DESC, o0.<column> ASC,
      // o0.object".
      const std::string alias = "s" + std::to_string(joins++);
      sql << " LEFT JOIN fields AS " << alias << " ON " << alias << ".object = o0.object AND " << alias << ".key = ";
      sql.bindText(order.key);
      column = alias + ".value";
    }
    orderBy += column + (order.descending ? " DESC, " : " ASC, ");
  }
  sql << " WHERE ";
  whereClause(sql, query, 0);
  // o0.object last breaks ties by store order.
  sql << " ORDER BY " << orderBy << "o0.object";
  pageClause(sql, query);

  BackendError err;
  {
    SqliteTransaction transaction(db_);
    // A read transaction, so the object list and the fields loaded afterwards come from one
    // snapshot.
    if ((err = check(transaction.beginRead()))) return err;
    std::vector<long long> rows;
    {
      SqliteStatement stmt;
      int rc = prepareBound(db_, sql, stmt);
      if (rc == SQLITE_OK) {
        while ((rc = stmt.step()) == SQLITE_ROW) {
          rows.push_back(stmt.integer(0));
          // The first pass builds objects without fields; rows[i] keeps the store key for
          // results[i] for the second pass.
          auto o = std::make_shared<BackendObject>(stmt.text(2));
          o->loaded(stmt.text(1), stmt.real(3), stmt.real(4), {});
          results.push_back(std::move(o));
        }
      }
      if (rc != SQLITE_DONE) err = failure(rc);
    }
    for (std::size_t i = 0; i < results.size() && !err; ++i) {
      auto& o = results[i];
      std::map<std::string, FValue> values;
      err = loadFields(rows[i], values);
      // Reloads the object with its own identifier and times, now with its fields.
      o->loaded(o->objectId(), o->createdAt(), o->updatedAt(), std::move(values));
    }
    if (!err) transaction.commit();  // a reader's: nothing to lose
  }
  if (err) {
    // On any error no partial list is returned.
    results.clear();
    if (err.code == BackendError::kConnectionFailed) close();
  }
  return err;
}

BackendError SqliteBackendStore::count(const BackendQuery& query, long long& result) {
  result = 0;
  if (BackendError err = open()) return err;
  Sql sql(SqlDialect::sqlite);
  sql << "SELECT count(*) FROM objects AS o0 WHERE ";
  whereClause(sql, query, 0);
  BackendError err;
  {
    SqliteStatement stmt;
    // Runs without a transaction: one statement gives one consistent count.
    int rc = prepareBound(db_, sql, stmt);
    if (rc == SQLITE_OK) rc = stmt.step();
    if (rc == SQLITE_ROW)
      result = stmt.integer(0);
    else
      err = failure(rc);
  }
  if (err.code == BackendError::kConnectionFailed) close();
  return err;
}
