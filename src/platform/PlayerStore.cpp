#include "platform/PlayerStore.h"

#include <openssl/rand.h>
#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

const char* kSchema =
    "CREATE TABLE IF NOT EXISTS profile("
    "  id INTEGER PRIMARY KEY CHECK (id = 1),"
    "  player_id TEXT NOT NULL,"
    "  alias TEXT NOT NULL,"
    "  signed_in_at REAL);"
    "CREATE TABLE IF NOT EXISTS achievements("
    "  identifier TEXT PRIMARY KEY,"
    "  percent REAL NOT NULL,"
    "  reported_at REAL NOT NULL);";

// One open store: WAL journal, a busy timeout for a second process, the
// schema, and a transaction that rolls back unless committed.
class Db {
 public:
  explicit Db(const std::string& path) {
    const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
      fail(rc);
      return;
    }
    sqlite3_busy_timeout(db_, 2000);
    exec("PRAGMA journal_mode=WAL") && exec(kSchema);
  }
  ~Db() {
    if (inTransaction_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
  }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  sqlite3* handle() const { return db_; }

  bool exec(const char* sql) {
    if (!ok()) return false;
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
      error_ = msg ? msg : sqlite3_errmsg(db_);
      sqlite3_free(msg);
      return false;
    }
    return true;
  }
  bool begin() { return (inTransaction_ = exec("BEGIN IMMEDIATE")); }
  bool commit() {
    if (!exec("COMMIT")) return false;
    inTransaction_ = false;
    return true;
  }
  void fail(int rc) {
    if (!error_.empty()) return;
    error_ = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    if (error_.empty()) error_ = "store error";
  }

 private:
  sqlite3* db_ = nullptr;
  bool inTransaction_ = false;
  std::string error_;
};

class Statement {
 public:
  Statement(Db& db, const char* sql) : db_(db) {
    if (db.ok() && sqlite3_prepare_v2(db.handle(), sql, -1, &st_, nullptr) != SQLITE_OK) db.fail(SQLITE_ERROR);
  }
  ~Statement() { sqlite3_finalize(st_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& text(int i, const std::string& v) {
    if (st_) sqlite3_bind_text(st_, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& real(int i, double v) {
    if (st_) sqlite3_bind_double(st_, i, v);
    return *this;
  }
  // True for a row; false at the end or on an error (then db.ok() is false).
  bool row() {
    if (!st_) return false;
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) db_.fail(rc);
    return false;
  }
  bool run() {
    row();
    return db_.ok();
  }
  std::string columnText(int i) const {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(st_, i));
    return p ? std::string(p, std::size_t(sqlite3_column_bytes(st_, i))) : std::string();
  }
  double columnReal(int i) const { return sqlite3_column_double(st_, i); }
  bool columnIsNull(int i) const { return sqlite3_column_type(st_, i) == SQLITE_NULL; }

 private:
  Db& db_;
  sqlite3_stmt* st_ = nullptr;
};

bool newPlayerId(std::string& out) {
  unsigned char bytes[8];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  out = "G:";
  for (unsigned char b : bytes) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return true;
}

bool finish(Db& db, std::string& error) {
  if (db.ok()) return true;
  error = db.error();
  return false;
}

}  // namespace

std::string loginName() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buf(size > 0 ? std::size_t(size) : 16384, '\0');
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name && *found->pw_name)
    return found->pw_name;
  for (const char* var : {"USER", "LOGNAME"})
    if (const char* v = std::getenv(var); v && *v) return v;
  return "Player";
}

bool PlayerStore::signIn(const std::string& aliasSetting, double now, PlayerProfile& out, std::string& error) {
  Db db(path_);
  if (!db.begin()) return finish(db, error);
  PlayerProfile profile;
  bool found = false;
  {
    Statement q(db, "SELECT player_id, alias FROM profile WHERE id = 1");
    if (q.row()) {
      profile.playerId = q.columnText(0);
      profile.alias = q.columnText(1);
      found = true;
    }
  }
  if (!db.ok()) return finish(db, error);
  if (!found) {
    if (!newPlayerId(profile.playerId)) {
      error = "no random bytes for the player identifier";
      return false;
    }
    profile.alias = loginName();
    Statement(db, "INSERT INTO profile(id, player_id, alias) VALUES (1, ?, ?)")
        .text(1, profile.playerId)
        .text(2, profile.alias)
        .run();
  }
  Statement(db, "UPDATE profile SET signed_in_at = ? WHERE id = 1").real(1, now).run();
  if (!db.ok() || !db.commit()) return finish(db, error);
  if (!aliasSetting.empty()) profile.alias = aliasSetting;
  out = std::move(profile);
  return true;
}

bool PlayerStore::reportAchievement(const std::string& identifier, double percent, double now, bool& completed,
                                    std::string& error) {
  completed = false;
  if (std::isnan(percent)) {
    error = "the percent is not a number";
    return false;
  }
  Db db(path_);
  if (!db.begin()) return finish(db, error);
  bool had = false;
  double before = 0;
  {
    Statement q(db, "SELECT percent FROM achievements WHERE identifier = ?");
    q.text(1, identifier);
    if (q.row()) {
      had = true;
      before = q.columnReal(0);
    }
  }
  Statement(db,
            "INSERT INTO achievements(identifier, percent, reported_at) VALUES (?, ?, ?) "
            "ON CONFLICT(identifier) DO UPDATE SET percent = max(percent, excluded.percent), "
            "reported_at = excluded.reported_at")
      .text(1, identifier)
      .real(2, percent)
      .real(3, now)
      .run();
  if (!db.ok() || !db.commit()) return finish(db, error);
  completed = percent >= 100.0 && (!had || before < 100.0);
  return true;
}

bool PlayerStore::achievements(std::vector<AchievementRecord>& out, std::string& error) {
  Db db(path_);
  std::vector<AchievementRecord> list;
  Statement q(db, "SELECT identifier, percent, reported_at FROM achievements ORDER BY identifier");
  while (q.row()) list.push_back({q.columnText(0), q.columnReal(1), q.columnReal(2)});
  if (!finish(db, error)) return false;
  out = std::move(list);
  return true;
}
