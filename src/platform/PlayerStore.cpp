/*
 * Keeps the player's profile and achievements in SQLite. Each call opens the file through
 * openStore, which creates the tables when they are absent. A call that changes anything does its
 * reads and writes in one write transaction. Any SQLite failure becomes a false return with the
 * reason in error, and the commit is skipped.
 */
#include "platform/PlayerStore.h"

#include <openssl/rand.h>
#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/SqliteDb.h"

namespace {

// The CHECK pins the profile to the single row with id 1.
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

// Opens the store with its schema; SQLITE_OK or the failure.
int openStore(SqliteDb& db, const std::string& path) {
  int rc = db.open(path, 2000);
  // The schema runs on every open; IF NOT EXISTS makes it a no-op on an existing file.
  if (rc == SQLITE_OK) rc = db.exec(kSchema);
  return rc;
}

bool newPlayerId(std::string& out) {
  unsigned char bytes[8];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  out = "G:";
  for (unsigned char b : bytes) {
    char two[3];
    // Each byte becomes two lowercase hex digits, so 8 bytes give 16; a byte 0x0a becomes "0a".
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return true;
}

// A call's failure: SQLite's reason as error.
bool fail(const SqliteDb& db, int rc, std::string& error) {
  error = db.message(rc);
  if (error.empty()) error = "store error";
  return false;
}

}  // namespace

std::string loginName() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf can answer -1 when there is no fixed limit; 16384 bytes are then used for getpwuid_r's
  // buffer.
  std::string buf(size > 0 ? std::size_t(size) : 16384, '\0');
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name && *found->pw_name)
    return found->pw_name;
  // After the passwd entry, the environment is tried, USER before LOGNAME, skipping unset or empty
  // values.
  for (const char* var : {"USER", "LOGNAME"})
    if (const char* v = std::getenv(var); v && *v) return v;
  return "Player";
}

bool PlayerStore::signIn(const std::string& aliasSetting, double now, PlayerProfile& out, std::string& error) {
  SqliteDb db;
  int rc = openStore(db, path_);
  if (rc != SQLITE_OK) return fail(db, rc, error);
  SqliteTransaction transaction(db);
  // The profile read and the possible insert share this write transaction, so looking for the row
  // and creating it happen as one change.
  if ((rc = transaction.beginWrite()) != SQLITE_OK) return fail(db, rc, error);
  PlayerProfile profile;
  bool found = false;
  {
    SqliteStatement q;
    if ((rc = db.prepare("SELECT player_id, alias FROM profile WHERE id = 1", q)) != SQLITE_OK)
      return fail(db, rc, error);
    rc = q.step();
    if (rc == SQLITE_ROW) {
      profile.playerId = q.text(0);
      profile.alias = q.text(1);
      found = true;
    } else if (rc != SQLITE_DONE) {
      return fail(db, rc, error);
    }
  }
  if (!found) {
    if (!newPlayerId(profile.playerId)) {
      error = "no random bytes for the player identifier";
      return false;
    }
    // The login name is stored even when an alias setting is given; that setting only reaches this
    // sign-in's result, after the commit.
    profile.alias = loginName();
    SqliteStatement insert;
    if ((rc = db.prepare("INSERT INTO profile(id, player_id, alias) VALUES (1, ?, ?)", insert)) != SQLITE_OK ||
        (rc = insert.bindText(1, profile.playerId).bindText(2, profile.alias).step()) != SQLITE_DONE)
      return fail(db, rc, error);
  }
  SqliteStatement update;
  if ((rc = db.prepare("UPDATE profile SET signed_in_at = ? WHERE id = 1", update)) != SQLITE_OK ||
      (rc = update.bindReal(1, now).step()) != SQLITE_DONE || (rc = transaction.commit()) != SQLITE_OK)
    return fail(db, rc, error);
  if (!aliasSetting.empty()) profile.alias = aliasSetting;
  out = std::move(profile);
  return true;
}

bool PlayerStore::reportAchievement(const std::string& identifier, double percent, double now, bool& completed,
                                    std::string& error) {
  completed = false;
  // Only NaN is refused; negative values, values over 100 and infinities are stored as given.
  if (std::isnan(percent)) {
    error = "the percent is not a number";
    return false;
  }
  SqliteDb db;
  int rc = openStore(db, path_);
  if (rc != SQLITE_OK) return fail(db, rc, error);
  SqliteTransaction transaction(db);
  if ((rc = transaction.beginWrite()) != SQLITE_OK) return fail(db, rc, error);
  // The stored percent is read before the upsert, because afterwards the row already holds the
  // maximum and would hide whether this report crossed 100.
  bool had = false;
  double before = 0;
  {
    SqliteStatement q;
    if ((rc = db.prepare("SELECT percent FROM achievements WHERE identifier = ?", q)) != SQLITE_OK)
      return fail(db, rc, error);
    rc = q.bindText(1, identifier).step();
    if (rc == SQLITE_ROW) {
      had = true;
      before = q.real(0);
    } else if (rc != SQLITE_DONE) {
      return fail(db, rc, error);
    }
  }
  SqliteStatement put;
  // max keeps the higher percent, while reported_at always takes this report's time.
  if ((rc = db.prepare("INSERT INTO achievements(identifier, percent, reported_at) VALUES (?, ?, ?) "
                       "ON CONFLICT(identifier) DO UPDATE SET percent = max(percent, excluded.percent), "
                       "reported_at = excluded.reported_at",
                       put)) != SQLITE_OK ||
      (rc = put.bindText(1, identifier).bindReal(2, percent).bindReal(3, now).step()) != SQLITE_DONE ||
      (rc = transaction.commit()) != SQLITE_OK)
    return fail(db, rc, error);
  // True only on the crossing. With no row, a report of 100 gives true. A stored 80 followed by
  // 100 gives true. A stored 100 followed by 120 gives false, and a report of 90 is always false.
  completed = percent >= 100.0 && (!had || before < 100.0);
  return true;
}

bool PlayerStore::achievements(std::vector<AchievementRecord>& out, std::string& error) {
  SqliteDb db;
  int rc = openStore(db, path_);
  // When the open fails, the || skips prepare and fail reports the open's code.
  SqliteStatement q;
  if (rc != SQLITE_OK ||
      (rc = db.prepare("SELECT identifier, percent, reported_at FROM achievements ORDER BY identifier", q)) !=
          SQLITE_OK)
    return fail(db, rc, error);
  std::vector<AchievementRecord> list;
  while ((rc = q.step()) == SQLITE_ROW) list.push_back({q.text(0), q.real(1), q.real(2)});
  if (rc != SQLITE_DONE) return fail(db, rc, error);
  // out is replaced only on full success; a step that fails part-way leaves it as it was.
  out = std::move(list);
  return true;
}
