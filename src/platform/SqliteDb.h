#pragma once
// One SQLite connection as the stores use it: opened with the WAL journal
// (readers never wait for the writer, a crash mid-write leaves the last
// commit) and a busy timeout for another connection's writes; statements
// that bind every value; transactions that roll back unless committed.
// Calls answer SQLite's result codes; message() says why one failed. One
// thread at a time.
#include <map>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

class SqliteDb;

// A prepared statement. One from SqliteDb::prepare is finalized when it goes;
// one from prepareCached is reset with its bindings dropped, and stays in the
// connection's cache.
class SqliteStatement {
 public:
  SqliteStatement() = default;
  ~SqliteStatement();
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&& other) noexcept;

  // Parameters from 1; text is copied.
  SqliteStatement& bindText(int i, const std::string& text);
  SqliteStatement& bindReal(int i, double value);
  SqliteStatement& bindInt(int i, long long value);
  SqliteStatement& bindNull(int i);
  // SQLITE_ROW, SQLITE_DONE or the failure.
  int step();
  // Ready to step from the start again; the bindings stay.
  void reset();

  // Columns of the current row, from 0.
  std::string text(int col) const;
  double real(int col) const;
  long long integer(int col) const;
  bool isNull(int col) const;

 private:
  friend class SqliteDb;
  void release();

  sqlite3_stmt* stmt_ = nullptr;
  bool cached_ = false;
};

class SqliteDb {
 public:
  SqliteDb() = default;
  ~SqliteDb() { close(); }
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  // Opens (creating) the file, sets the busy timeout and turns on WAL. On a
  // failure the connection stays until close(), so message() can say why.
  int open(const std::string& path, int busyTimeoutMs);
  void close();
  bool isOpen() const { return db_ != nullptr; }

  // Runs one or more statements that take no parameters.
  int exec(const char* sql);
  int prepare(const std::string& sql, SqliteStatement& out);
  // The same statement again for the same text, without preparing it anew.
  // The cache starts over when it is full: a cached statement in use must be
  // done with before the next prepareCached.
  int prepareCached(const std::string& sql, SqliteStatement& out);
  long long lastInsertRowid() const;
  // Rows the last INSERT, UPDATE or DELETE changed.
  int changes() const;

  // Why the last call failed (rc: what it answered).
  std::string message(int rc) const;

 private:
  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*> cache_;
};

// BEGIN on a connection, and ROLLBACK when it goes without a commit.
class SqliteTransaction {
 public:
  explicit SqliteTransaction(SqliteDb& db) : db_(db) {}
  ~SqliteTransaction();
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;

  // A writer takes the write lock at once (BEGIN IMMEDIATE), so a busy store
  // makes it fail here, after the busy timeout; a reader begins deferred.
  int beginWrite() { return begin("BEGIN IMMEDIATE"); }
  int beginRead() { return begin("BEGIN"); }
  int commit();

 private:
  int begin(const char* sql);

  SqliteDb& db_;
  bool open_ = false;
};
