/*
 * SqliteDb owns one SQLite connection and a map from SQL text to persistent prepared statements.
 * SqliteStatement is a move-only handle: it finalizes its statement or, when the statement came
 * from that map, resets it and clears its bindings so prepareCached can hand it out again.
 * SqliteTransaction issues BEGIN and COMMIT through exec, and its destructor rolls back when no
 * commit succeeded. SQLite's result codes pass through unchanged.
 */
#include "platform/SqliteDb.h"

#include <sqlite3.h>

#include <utility>

SqliteStatement::~SqliteStatement() { release(); }

// The source is left null, so only one handle ever releases the statement.
SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), cached_(other.cached_) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
  if (this != &other) {
    release();
    stmt_ = std::exchange(other.stmt_, nullptr);
    cached_ = other.cached_;
  }
  return *this;
}

void SqliteStatement::release() {
  if (!stmt_) return;
  // A cached statement still belongs to the connection's map, so it is only reset; finalizing it
  // would leave the map holding a dead pointer.
  if (cached_) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
}

SqliteStatement& SqliteStatement::bindText(int i, const std::string& text) {
  // The length is passed, so text with embedded NULs binds whole; SQLITE_TRANSIENT makes SQLite
  // copy it.
  sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

SqliteStatement& SqliteStatement::bindReal(int i, double value) {
  sqlite3_bind_double(stmt_, i, value);
  return *this;
}

SqliteStatement& SqliteStatement::bindInt(int i, long long value) {
  sqlite3_bind_int64(stmt_, i, value);
  return *this;
}

SqliteStatement& SqliteStatement::bindNull(int i) {
  sqlite3_bind_null(stmt_, i);
  return *this;
}

int SqliteStatement::step() { return sqlite3_step(stmt_); }

void SqliteStatement::reset() { sqlite3_reset(stmt_); }

std::string SqliteStatement::text(int col) const {
  // Null for an SQL NULL, which reads as an empty string; the byte count is taken after the text.
  const auto* p = sqlite3_column_text(stmt_, col);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
           : std::string();
}

double SqliteStatement::real(int col) const { return sqlite3_column_double(stmt_, col); }

long long SqliteStatement::integer(int col) const { return sqlite3_column_int64(stmt_, col); }

bool SqliteStatement::isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

int SqliteDb::open(const std::string& path, int busyTimeoutMs) {
  // Drops any earlier connection and its cached statements first.
  close();
  const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) return rc;
  sqlite3_busy_timeout(db_, busyTimeoutMs);
  return exec("PRAGMA journal_mode=WAL");
}

void SqliteDb::close() {
  // Cached statements are finalized before the connection closes, so none outlives it.
  for (auto& kv : cache_) sqlite3_finalize(kv.second);
  cache_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

int SqliteDb::exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

int SqliteDb::prepare(const std::string& sql, SqliteStatement& out) {
  out = SqliteStatement();
  return sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &out.stmt_, nullptr);
}

int SqliteDb::prepareCached(const std::string& sql, SqliteStatement& out) {
  out = SqliteStatement();
  sqlite3_stmt* stmt = nullptr;
  if (auto it = cache_.find(sql); it != cache_.end()) {
    stmt = it->second;
  } else {
    // Statements of many shapes (queries): keep the cache small by starting over.
    if (cache_.size() >= 64) {
      for (auto& kv : cache_) sqlite3_finalize(kv.second);
      cache_.clear();
    }
    const int rc =
        sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(stmt);
      return rc;
    }
    cache_.emplace(sql, stmt);
  }
  out.stmt_ = stmt;
  out.cached_ = true;
  return SQLITE_OK;
}

long long SqliteDb::lastInsertRowid() const { return sqlite3_last_insert_rowid(db_); }

int SqliteDb::changes() const { return sqlite3_changes(db_); }

// Without a connection there is no last error, so the code's generic text is used.
std::string SqliteDb::message(int rc) const { return db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc); }

SqliteTransaction::~SqliteTransaction() {
  if (open_) db_.exec("ROLLBACK");
}

int SqliteTransaction::begin(const char* sql) {
  const int rc = db_.exec(sql);
  // A failed BEGIN leaves open_ false, so the destructor issues no ROLLBACK.
  open_ = rc == SQLITE_OK;
  return rc;
}

int SqliteTransaction::commit() {
  const int rc = db_.exec("COMMIT");
  // A failed COMMIT keeps open_ true, so the destructor still rolls back.
  if (rc == SQLITE_OK) open_ = false;
  return rc;
}
