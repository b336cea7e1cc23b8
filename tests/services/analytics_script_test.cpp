// tavoAnalytics from a script: what each event is stored as.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "Headless.h"
#include "LuaTestState.h"
#include "platform/AnalyticsClient.h"
#include "services/tavoAnalytics.h"

namespace {

// Returns the newest row of the events table, by highest id, as "name parameters". A missing table
// or an empty table gives "(none)", because prepare or step then fails.
std::string lastEvent(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* st = nullptr;
  std::string out = "(none)";
  // coalesce turns a NULL parameters column into "-", so an event logged without a table reads as
  // "start -".
  if (sqlite3_prepare_v2(db, "SELECT name, coalesce(parameters, '-') FROM events ORDER BY id DESC LIMIT 1", -1, &st,
                         nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    out = std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + " " +
          reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
  // Runs on every path; finalizing a null statement is a no-op in SQLite.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

TEST(AnalyticsScript, EventsAreStoredWithTheirParametersAsJson) {
  tavotest::TempDir dir;
  const std::string path = dir.file("analytics.sqlite");
  // Points the shared analytics client at this test's own file.
  AnalyticsClient::replaceShared({path, "", ""});
  tavotest::LuaTestState lua;
  ScriptBinding<tavoAnalytics>::Register(lua.L);
  ASSERT_EQ(lua.run("a = tavoAnalytics()"), "");
  // A null stored value marks the case whose key order depends on Lua's table traversal.
  const struct {
    const char* args;
    const char* stored;
  } cases[] = {
      {"'start'", "start -"},
      {"'start', 5", "start -"},  // not a table: no parameters
      {"'start', 'x'", "start -"},
      {"42", "42 -"},
      {"'level', {score = 10}", "level {\"score\":10}"},
      {"'level', {won = true, lost = false, f = print}", nullptr},  // checked below, order is Lua's
      {"'list', {3, 'a', 1.5}", "list [3,\"a\",1.5]"},
      {"'list', {}", "list []"},
      {"'counted', {7, n = 1}", "counted [7,1]"},
      {"'odd', {0/0, math.huge, -math.huge}", "odd [null,null,null]"},
      {"'keys', {[1.5] = 'x'}", "keys {\"1.5\":\"x\"}"},
      {"'keys', {[true] = 1}", "keys {\"true\":1}"},
      {"'keys', {[2] = 'b'}", "keys {\"2\":\"b\"}"},
      {"'nested', {{a = {1, {}}}}", "nested [{\"a\":[1,[]]}]"},
      {"'text', {s = 'q\"\\\\\\n\\1'}", "text {\"s\":\"q\\\"\\\\\\n\\u0001\"}"},
      {"'Zo\\195\\171', {'\\255'}", "Zoë [\"\xEF\xBF\xBD\"]"},
      {"'bad\\255name'", "bad\xEF\xBF\xBDname -"},
      {"'cut\\0off'", "cut -"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(lua.run(std::string("a:logEvent(") + c.args + ")"), "");
    // Waits for the write to land; otherwise lastEvent could still see the previous case's row.
    AnalyticsClient::shared().sync();
    const std::string stored = lastEvent(path);
    if (c.stored) {
      EXPECT_EQ(stored, c.stored);
    } else {
      // The key order varies, so the test checks the total length of one ordering and then each
      // pair on its own.
      EXPECT_EQ(stored.size(), std::string("level {\"won\":true,\"lost\":false,\"f\":null}").size()) << stored;
      EXPECT_NE(stored.find("\"won\":true"), std::string::npos) << stored;
      EXPECT_NE(stored.find("\"lost\":false"), std::string::npos) << stored;
      EXPECT_NE(stored.find("\"f\":null"), std::string::npos) << stored;
    }
  }
  // A table that contains itself is an error of the call; nothing is stored.
  EXPECT_NE(lua.run("local t = {} t[1] = t a:logEvent('cycle with a long event name', t)").find("contains itself"),
            std::string::npos);
  // An event name must be a string; a table here fails the call.
  EXPECT_NE(lua.run("a:logEvent({})").find("string expected, got table"), std::string::npos);
  // So is a table shared level after level (2^21 copies), past a million values.
  EXPECT_NE(lua.run("local t = {1} for i = 1, 21 do t = {t, t} end a:logEvent('shared', t)")
                .find("more than 1000000 values"),
            std::string::npos);
  // After the three failed calls, the newest row is still the last case's "cut -", so none of them
  // stored anything.
  AnalyticsClient::shared().sync();
  EXPECT_EQ(lastEvent(path), "cut -");
  // Drops the shared client so later tests do not write to this temporary file.
  AnalyticsClient::resetShared();
}

}  // namespace
