#pragma once
// Reading a store back in tests through a plain connection of its own.
#include <sqlite3.h>

#include <string>

namespace tavotest {

// The first column of the first row the query gives, as text; "" when it
// gives none, is null or fails.
inline std::string sqliteText(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW &&
      sqlite3_column_text(st, 0))
    out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  return out;
}

// The same through a connection opened for this one query.
inline std::string sqliteText(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  std::string out = sqliteText(db, sql);
  sqlite3_close(db);
  return out;
}

}  // namespace tavotest
