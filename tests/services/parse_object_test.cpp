// tavoParseObject from a script: what setObject and incrementKey make of
// their arguments, saves and what their callbacks are told, and a save whose
// box is collected before it completes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "BackendScript.h"
#include "Watchdog.h"

using tavotest::BackendScript;
using tavotest::CaptureFd;

namespace {

using ParseObject = BackendScript;

TEST_F(ParseObject, SetObjectConvertsNumbersStringsAndTruth) {
  const struct {
    const char* value;
    const char* readBack;
  } cases[] = {
      {"2.9", "2"},          {"-2.9", "-2"},        {"'7'", "7"},  // a numeric string is a number
      {"' 0x10 '", "16"},    {"3e12", "2147483647"},  // truncated to 32 bits, saturating
      {"true", "1"},         {"false", "0"},        {"nil", "0"},  {"{}", "1"},
      {"print", "1"},        {"'Zo\\195\\171'", "Zoë"},  // UTF-8 kept whole
      {"'a\\255b'", "a\xEF\xBF\xBD" "b"},
  };
  ASSERT_EQ(lua.run("o = tavoParseObject('Thing')"), "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_EQ(lua.run(std::string("o:setObject(") + c.value + ", 'k')"), "");
    CaptureFd err(2);
    EXPECT_EQ(lua.eval("return o:getObject('k')"), c.readBack);
    EXPECT_NE(err.text().find("gettingObject: " + std::string(c.readBack) + "\n"), std::string::npos);
  }
  EXPECT_EQ(lua.run("o:setObject(1, 'Zoë') o:setObject(1, 'k\\255')"), "");
  CaptureFd quiet(2);
  EXPECT_EQ(lua.eval("return o:getObject('Zoë') + o:getObject('k\\239\\191\\189')"), "2");
  EXPECT_EQ(lua.eval("return o:getObject('missing')"), "nil");
  EXPECT_EQ(lua.eval("return table.concat(o:allKeys(), ',')"), "Zoë,k,k\xEF\xBF\xBD");
  // Keys must be text.
  EXPECT_NE(lua.run("o:setObject(1)").find("(string expected, got no value)"), std::string::npos);
  EXPECT_NE(lua.run("o:getObject({})").find("(string expected, got table)"), std::string::npos);
}

TEST_F(ParseObject, IncrementKeyByTheTruncatedAmountOrOne) {
  const struct {
    const char* args;
    const char* after;
  } cases[] = {
      {"'n'", "11"}, {"'n', 2.5", "12"}, {"'n', -2.5", "8"}, {"'n', '3'", "13"}, {"'n', true", "11"},
      {"'n', nil", "11"},
  };
  CaptureFd quiet(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(lua.run(std::string("o = tavoParseObject('C') o:setObject(10, 'n') o:incrementKey(") + c.args + ")"),
              "");
    EXPECT_EQ(lua.eval("return o:getObject('n')"), c.after);
  }
  ASSERT_EQ(lua.run("o = tavoParseObject('C') o:incrementKey('fresh', 4)"), "");
  EXPECT_EQ(lua.eval("return o:getObject('fresh')"), "4");
}

// Values that are not numbers or strings read back as nil: a reference to
// another object, and the store's own dates.
TEST_F(ParseObject, SaveCallsBackWithTrueAndTheObjectGetsItsIdentifier) {
  CaptureFd quiet(2);
  CaptureFd out(1);
  ASSERT_EQ(runSettled(R"(
    calls = {}
    other = tavoParseObject('Level')
    other:save(function(ok) calls[#calls + 1] = 'other ' .. tostring(ok) end)
    o = tavoParseObject('Score')
    before = o:getId()
    o:setObject(12, 'points')
    o:setObject('Ada', 'name')
    o:setParseObject(other, 'level')
    o:setObjectWithClassAndId('Level', 'abcdefghij', 'another')
    o:save(function(...) calls[#calls + 1] = 'o ' .. table.concat({tostring(select(1, ...)), select('#', ...)}, ' ') end)
    o:save(5)  -- not a function: nothing
  )"),
            "");
  EXPECT_EQ(out.text(), "returning from save\nabout to call\ncall succeeded\n"
                        "returning from save\nabout to call\ncall succeeded\n");
  EXPECT_EQ(lua.eval("return tostring(before)"), "nil");
  EXPECT_EQ(lua.eval("return table.concat(calls, ', ')"), "other true, o true 1");
  const std::string id = lua.eval("return o:getId()");
  EXPECT_TRUE(tavotest::isObjectId(id)) << id;
  EXPECT_EQ(lua.eval("return tostring(o:getObject('level'))"), "nil");
  EXPECT_EQ(lua.eval("return tostring(o:getObject('createdAt'))"), "nil");
  EXPECT_EQ(lua.eval("return table.concat(o:allKeys(), ',')"), "another,level,name,points");
  // What a second connection sees.
  EXPECT_EQ(storeText("SELECT class FROM objects WHERE id = '" + id + "'"), "Score");
  const std::string fieldsOf = "SELECT value FROM fields JOIN objects USING (object) WHERE id = '" + id + "'";
  EXPECT_EQ(storeText(fieldsOf + " AND key = 'name'"), "Ada");
  EXPECT_EQ(storeText(fieldsOf + " AND key = 'level'"),
            lua.eval("return other:getId()"));
  EXPECT_EQ(storeText("SELECT count(*) FROM objects"), "2");
}

// Every save reports to its own callback, once, also when two are in flight
// and the box is collected before either completes.
TEST_F(ParseObject, EachSaveCallsItsOwnCallbackOnce) {
  CaptureFd quiet(1);
  ASSERT_EQ(lua.run(R"(
    calls = {}
    local o = tavoParseObject('Score')
    o:setObject(1, 'a')
    o:save(function(ok) calls[#calls + 1] = 'first ' .. tostring(ok) end)
    o:setObject(2, 'a')
    o:save(function(ok) calls[#calls + 1] = 'second ' .. tostring(ok) end)
    o = nil
    collectgarbage() collectgarbage()
  )"),
            "");
  settle();
  EXPECT_EQ(lua.eval("return table.concat(calls, ', ')"), "first true, second true");
  EXPECT_EQ(storeText("SELECT value FROM fields WHERE key = 'a'"), "2.0");
  EXPECT_EQ(storeText("SELECT count(*) FROM objects"), "1");
}

// Failures reach the callback as false and the reason; a failing callback
// on that path is logged with its traceback, on the success path not at all.
TEST_F(ParseObject, FailedSavesTellTheReason) {
  CaptureFd quiet(1);
  ASSERT_EQ(runSettled(R"(
    calls = {}
    function note(ok, why) calls[#calls + 1] = tostring(ok) .. ' ' .. tostring(why) .. ' ' .. type(why) end
    o = tavoParseObject('Score')
    o:setObject('text', 'label')
    o:save(function(ok) assert(ok) error('not logged') end)
  )"),
            "");

  // Busy past the timeout.
  sqlite3* holder = nullptr;
  sqlite3_open(dir.file("backend.sqlite").c_str(), &holder);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  {
    CaptureFd err(2);
    ASSERT_EQ(runSettled(R"(
      o:setObject(5, 'points')
      o:save(note)
      o:save(function(ok, why) error('boom ' .. why) end)
    )"),
              "");
    const std::string log = err.text();
    EXPECT_NE(log.find("Callback Error: t:4: boom Request Timeout\nstack traceback:"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("not logged"), std::string::npos) << log;
  }
  ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(holder);

  // Another program made the key a string: incrementing it is refused with
  // its own code; the change stays pending, so a later save writes it.
  ASSERT_EQ(runSettled("o:incrementKey('label') o:save(note)"), "");
  // The store cannot be opened at all.
  std::filesystem::create_directories(dir.file("folder"));
  useStore(dir.file("folder"));
  ASSERT_EQ(runSettled("o:save(note)"), "");
  useStore(dir.file("backend.sqlite"));
  ASSERT_EQ(runSettled("o:setObject(0, 'label') o:incrementKey('label') o:save(note)"), "");
  EXPECT_EQ(lua.eval("return table.concat(calls, ', ')"),
            "false Request Timeout string, false 111 number, false Connection Failed string, true nil nil");
  EXPECT_EQ(lua.eval("return o:getObject('label') .. ' ' .. o:getObject('points')"), "1 5");
}

// A store that cannot be used: saves are still told "Connection Failed", and
// the log names the file and SQLite's reason once, again only when that
// changes (also after the store has worked in between).
TEST_F(ParseObject, AnUnusableStoreIsNamedOnceInTheLog) {
  tavotest::Watchdog dog("unusable stores");  // a FIFO must not block
  std::mt19937 random(29);
  std::string noise(8192, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  dir.write("noise.sqlite", noise);
  std::filesystem::create_directories(dir.file("folder"));
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {dir.file("noise.sqlite"), "file is not a database"},
      {dir.file("folder"), "unable to open database file"},
      {dir.file("fifo"), "disk I/O error"},
      {"/nonexistent/x.sqlite", "unable to open database file"},
      {dir.file("backend.sqlite"), nullptr},  // works
      {dir.file("noise.sqlite"), "file is not a database"},
  };
  ASSERT_EQ(lua.run(R"(
    o = tavoParseObject('Score')
    function note(ok, why) calls[#calls + 1] = tostring(ok) .. ' ' .. tostring(why) end
  )"),
            "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    useStore(c.path);
    std::string error, log;
    {
      CaptureFd quiet(1), err(2);
      error = runSettled("calls = {} for i = 1, 3 do o:setObject(i, 'n') o:save(note) end"
                         " tavoParseQuery('Score'):countObjects(print)");
      log = err.text();
    }
    ASSERT_EQ(error, "");
    std::vector<std::string> named;
    for (const auto& line : tavotest::lines(log))
      if (line.find("backend: cannot use the store " + c.path + ": ") != std::string::npos) named.push_back(line);
    if (c.reason) {
      ASSERT_EQ(named.size(), 1u);
      EXPECT_TRUE(named[0].ends_with(c.reason)) << named[0];
    } else {
      EXPECT_TRUE(named.empty());
    }
    EXPECT_EQ(lua.eval("return table.concat(calls, ', ')"),
              c.reason ? "false Connection Failed, false Connection Failed, false Connection Failed"
                       : "true nil, true nil, true nil");
  }
}

TEST_F(ParseObject, EventualSavesAndDeletes) {
  ASSERT_EQ(runSettled(R"(
    o = tavoParseObject('Score')
    o:setObject(3, 'points')
    o:saveEventually()
    never = tavoParseObject('Score')
    never:deleteEventually()  -- never stored: nothing to do
  )"),
            "");
  const std::string id = lua.eval("return o:getId()");
  EXPECT_EQ(id.size(), 10u);
  EXPECT_EQ(storeText("SELECT count(*) FROM fields JOIN objects USING (object) WHERE id = '" + id + "'"), "1");
  ASSERT_EQ(runSettled("o:deleteEventually()"), "");
  EXPECT_EQ(storeText("SELECT count(*) FROM objects"), "0");
  EXPECT_EQ(storeText("SELECT count(*) FROM fields"), "0");
  // The script's object stays as it was.
  CaptureFd quiet(2);
  EXPECT_EQ(lua.eval("return o:getObject('points')"), "3");
}

TEST_F(ParseObject, ArgumentsThatMustBeObjectsAreChecked) {
  EXPECT_NE(lua.run("tavoParseObject('A'):setParseObject({}, 'k')").find("tavoParseObject expected, got table"),
            std::string::npos);
  EXPECT_NE(lua.run("tavoParseObject()").find("bad argument #1"), std::string::npos);
}

}  // namespace
