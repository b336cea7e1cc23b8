/*
 * Keeps queued writes in a SQLite file as one entries row per write, with its key ops and relation
 * edits in two child tables tied to it by seq. add writes an entry inside one write transaction
 * and commits only after every row is in; front reads back the entry with the lowest seq, and drop
 * deletes it with its child rows. The file opens lazily on first use, and only add may create it.
 */
#include "platform/BackendOutbox.h"

#include <sqlite3.h>
#include <unistd.h>

#include "platform/SqliteBackendStore.h"

namespace {

// seq is AUTOINCREMENT, so a dropped entry's number is never handed out again and ordering by seq
// stays the order of adding.
const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS entries ("
    "  seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  key TEXT NOT NULL,"
    "  remove INTEGER NOT NULL,"
    "  class TEXT NOT NULL,"
    "  id TEXT NOT NULL,"
    "  creates INTEGER NOT NULL,"
    "  reserved INTEGER NOT NULL);"
    // A key's new value or increment. type as in the store: n, b, d, s, p
    // (value: the referenced identifier, ref_class its class); i an increment.
    "CREATE TABLE IF NOT EXISTS entry_ops ("
    "  seq INTEGER NOT NULL,"
    "  key TEXT NOT NULL,"
    "  type TEXT NOT NULL,"
    "  value,"
    "  ref_class TEXT,"
    "  PRIMARY KEY (seq, key));"
    "CREATE TABLE IF NOT EXISTS entry_relations ("
    "  seq INTEGER NOT NULL,"
    "  n INTEGER NOT NULL,"
    "  key TEXT NOT NULL,"
    "  class TEXT NOT NULL,"
    "  id TEXT NOT NULL,"
    "  adds INTEGER NOT NULL,"
    "  PRIMARY KEY (seq, n));";

}  // namespace

BackendOutbox::BackendOutbox(std::string path) : path_(std::move(path)) {}

bool BackendOutbox::open(bool create, std::string& why) {
  if (db_.isOpen()) return true;
  // Reading without a file returns false with why left empty, which callers take as an empty
  // outbox rather than an error.
  if (!create && access(path_.c_str(), F_OK) != 0) return false;  // no file: no entries
  int rc = db_.open(path_, 5000);
  if (rc == SQLITE_OK) rc = db_.exec(kSchema);
  if (rc == SQLITE_OK) return true;
  why = db_.message(rc);
  // Closed again on failure so the next call retries the open instead of finding it open.
  db_.close();
  return false;
}

bool BackendOutbox::add(const BackendWrite& entry, long long& seq, std::string& why) {
  if (!open(true, why)) return false;
  SqliteTransaction transaction(db_);
  int rc = transaction.beginWrite();
  auto failed = [&] {
    why = db_.message(rc);
    return false;
  };
  if (rc != SQLITE_OK) return failed();
  {
    SqliteStatement insert;
    rc = db_.prepareCached(
        "INSERT INTO entries (key, remove, class, id, creates, reserved) VALUES (?, ?, ?, ?, ?, ?)", insert);
    if (rc == SQLITE_OK)
      rc = insert.bindText(1, entry.key)
               .bindInt(2, entry.remove)
               .bindText(3, entry.className)
               .bindText(4, entry.objectId)
               .bindInt(5, entry.creates)
               .bindInt(6, entry.reserved)
               .step();
    if (rc != SQLITE_DONE) return failed();
    // seq ties the child rows below to this entry and tells the caller its place in the queue.
    seq = db_.lastInsertRowid();
  }
  for (const auto& [key, op] : entry.changes.ops) {
    SqliteStatement put;
    rc = db_.prepareCached("INSERT INTO entry_ops (seq, key, type, value, ref_class) VALUES (?, ?, ?, ?, ?)", put);
    if (rc != SQLITE_OK) return failed();
    put.bindInt(1, seq).bindText(2, key);
    const FValue& v = op.value;
    // Each op becomes one row whose type letter says how value is read back: an increment keeps
    // only its amount, a reference its target's identifier and class as they are at this moment;
    // an op of any other kind gets no row.
    if (op.increment)
      put.bindText(3, "i").bindReal(4, op.amount);
    else if (v.kind() == FValue::Kind::Number)
      put.bindText(3, "n").bindReal(4, v.asNumber());
    else if (v.kind() == FValue::Kind::Bool)
      put.bindText(3, "b").bindInt(4, v.asBool());
    else if (v.kind() == FValue::Kind::Date)
      put.bindText(3, "d").bindReal(4, v.asDate());
    else if (v.kind() == FValue::Kind::String)
      put.bindText(3, "s").bindText(4, v.asString());
    else if (v.kind() == FValue::Kind::ObjectRef)
      put.bindText(3, "p").bindText(4, v.asObject()->objectId()).bindText(5, v.asObject()->className());
    else
      continue;
    if ((rc = put.step()) != SQLITE_DONE) return failed();
  }
  // n numbers relation edits from 0 so front can return them in the order they were made.
  int n = 0;
  for (const auto& edit : entry.changes.relations) {
    SqliteStatement put;
    rc = db_.prepareCached("INSERT INTO entry_relations (seq, n, key, class, id, adds) VALUES (?, ?, ?, ?, ?, ?)",
                           put);
    if (rc != SQLITE_OK) return failed();
    rc = put.bindInt(1, seq)
             .bindInt(2, n++)
             .bindText(3, edit.key)
             .bindText(4, edit.member->className())
             .bindText(5, edit.member->objectId())
             .bindInt(6, edit.add)
             .step();
    if (rc != SQLITE_DONE) return failed();
  }
  // Every earlier return leaves before this commit is reached.
  if ((rc = transaction.commit()) != SQLITE_OK) return failed();
  return true;
}

bool BackendOutbox::front(long long& seq, BackendWrite& entry, std::string& why) {
  // Cleared first so a false return with an empty why means no entry, as opposed to a read
  // failure.
  why.clear();
  if (!open(false, why)) return false;
  entry = BackendWrite();
  int rc;
  {
    SqliteStatement first;
    rc = db_.prepareCached("SELECT seq, key, remove, class, id, creates, reserved FROM entries ORDER BY seq LIMIT 1",
                           first);
    if (rc == SQLITE_OK) rc = first.step();
    if (rc == SQLITE_DONE) return false;
    if (rc != SQLITE_ROW) {
      why = db_.message(rc);
      return false;
    }
    seq = first.integer(0);
    entry.key = first.text(1);
    entry.remove = first.integer(2) != 0;
    entry.className = first.text(3);
    entry.objectId = first.text(4);
    entry.creates = first.integer(5) != 0;
    entry.reserved = first.integer(6) != 0;
  }
  {
    SqliteStatement ops;
    rc = db_.prepareCached("SELECT key, type, value, ref_class FROM entry_ops WHERE seq = ?", ops);
    if (rc == SQLITE_OK) ops.bindInt(1, seq);
    while (rc == SQLITE_OK && (rc = ops.step()) == SQLITE_ROW) {
      BackendObject::Op op;
      if (ops.text(1) == "i") {
        op.increment = true;
        op.amount = ops.real(2);
      } else {
        // Other types are decoded by the store's own reader from column 1 on.
        op.value = storedFieldValue(ops, 1);
      }
      entry.changes.ops.emplace(ops.text(0), std::move(op));
      // Reset after each row so stepping continues; the loop ends with rc at SQLITE_DONE, or at an
      // error code that skips the relation query.
      rc = SQLITE_OK;
    }
  }
  {
    SqliteStatement relations;
    if (rc == SQLITE_DONE)
      rc = db_.prepareCached("SELECT key, class, id, adds FROM entry_relations WHERE seq = ? ORDER BY n", relations);
    if (rc == SQLITE_OK) relations.bindInt(1, seq);
    while (rc == SQLITE_OK && (rc = relations.step()) == SQLITE_ROW) {
      // Members come back as bare references carrying only class and identifier.
      entry.changes.relations.push_back(
          {relations.text(0), BackendObject::withoutData(relations.text(1), relations.text(2)), relations.integer(3) != 0});
      rc = SQLITE_OK;
    }
  }
  // A failure in either query ends here, with entry possibly partly filled.
  if (rc != SQLITE_DONE) {
    why = db_.message(rc);
    return false;
  }
  return true;
}

bool BackendOutbox::drop(long long seq, std::string& why) {
  if (!open(false, why)) return false;
  SqliteTransaction transaction(db_);
  int rc = transaction.beginWrite();
  // Child rows go first, then the entry, and commit runs only if every delete succeeded.
  for (const char* sql : {"DELETE FROM entry_ops WHERE seq = ?", "DELETE FROM entry_relations WHERE seq = ?",
                          "DELETE FROM entries WHERE seq = ?"}) {
    if (rc != SQLITE_OK) break;
    SqliteStatement del;
    rc = db_.prepareCached(sql, del);
    if (rc == SQLITE_OK) rc = del.bindInt(1, seq).step();
    // DONE counts as success so the next delete runs; any other code stops the loop.
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  if (rc == SQLITE_OK) rc = transaction.commit();
  if (rc == SQLITE_OK) return true;
  why = db_.message(rc);
  return false;
}
