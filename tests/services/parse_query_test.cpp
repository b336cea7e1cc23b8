// tavoParseQuery and tavoParseRelation from a script: every constraint,
// order, skip and limit over objects the script made; counts; relations
// across a restart; cancelled requests; results owned by their boxes. The
// same table runs against the SQLite file and a PostgreSQL server.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>

#include "BackendScript.h"

using tavotest::CaptureFd;

namespace {

// Twenty items: name oN, n = N, a colour (red for multiples of 3, green for
// N % 3 == 1, blue otherwise), opt = 10 N on multiples of 4, and a friend
// for o5 and o6 (o3) and o7 (o4). One object of another class.
class ItemsScript : public tavotest::BackendScript {
 protected:
  explicit ItemsScript(bool server) : BackendScript(server) {}
  void SetUp() override {
    BackendScript::SetUp();
    CaptureFd quiet(1);
    ASSERT_EQ(runSettled(R"(
      objs = {}
      for i = 1, 20 do
        local o = tavoParseObject('Item')
        o:setObject('o' .. i, 'name')
        o:setObject(i, 'n')
        o:setObject(({'red', 'green', 'blue'})[i % 3 + 1], 'color')
        if i % 4 == 0 then o:setObject(i * 10, 'opt') end
        o:setObject(i % 2 == 0, 'even')
        o:save(function(ok) assert(ok) end)
        objs[i] = o
      end
      local other = tavoParseObject('Other')
      other:setObject(1, 'n')
      other:setObject('o1', 'name')
      other:save(function(ok) assert(ok) end)
    )"),
              "");
    ASSERT_EQ(runSettled(R"(
      objs[5]:setParseObject(objs[3], 'friend')
      objs[6]:setObjectWithClassAndId('Item', objs[3]:getId(), 'friend')
      objs[7]:setParseObject(objs[4], 'friend')
      for i = 5, 7 do objs[i]:save(function(ok) assert(ok) end) end
    )"),
              "");
  }

  // The names a find of the query (after `apply`) hands over, in order; then
  // its count (which ignores skip and limit) and the size of the same find
  // without skip and limit, which must agree.
  std::string namesOf(const std::string& apply) {
    CaptureFd quiet(1), quieter(2);
    const std::string err = runSettled(R"(
      local function apply(q) )" + apply + R"( end
      found, counted, unlimited = nil, nil, nil
      local q = tavoParseQuery('Item') apply(q)
      q:findObjects(function(objects)
        local names = {}
        for _, o in ipairs(objects) do names[#names + 1] = o:getObject('name') end
        found = table.concat(names, ' ')
      end)
      local all = tavoParseQuery('Item') apply(all) all:skip(0) all:limit(1000)
      all:findObjects(function(objects) unlimited = #objects end)
      local c = tavoParseQuery('Item') apply(c)
      c:countObjects(function(n) counted = n end)
    )");
    if (!err.empty()) return "error: " + err;
    EXPECT_EQ(lua.eval("return counted"), lua.eval("return unlimited")) << apply;
    return lua.eval("return found");
  }
};

// Against each store: the file (false) and the server (true).
class ParseQuery : public ItemsScript, public ::testing::WithParamInterface<bool> {
 protected:
  ParseQuery() : ItemsScript(GetParam()) {}
};
std::string storeName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "server" : "file"; }
INSTANTIATE_TEST_SUITE_P(Stores, ParseQuery, ::testing::Bool(), storeName);

class ParseQueryOnFile : public ItemsScript {
 protected:
  ParseQueryOnFile() : ItemsScript(false) {}
};

TEST_P(ParseQuery, ConstraintsOrdersSkipAndLimit) {
  const struct {
    const char* apply;
    const char* names;
  } cases[] = {
      {"", "o1 o2 o3 o4 o5 o6 o7 o8 o9 o10 o11 o12 o13 o14 o15 o16 o17 o18 o19 o20"},
      {"q:whereKeyEquals('color', 'red')", "o3 o6 o9 o12 o15 o18"},
      {"q:whereKeyEquals('n', 5)", "o5"},
      {"q:whereKeyEquals('n', '5')", "o5"},  // a numeric string is a number
      {"q:whereKeyEquals('name', 5)", ""},   // numbers match numbers only
      {"q:whereKeyEquals('n', 'o5')", ""},   // and text matches text only
      {"q:whereKeyEquals('n', true)", "o1 o2 o3 o4 o5 o6 o7 o8 o9 o10 o11 o12 o13 o14 o15 o16 o17 o18 o19 o20"},
      {"q:whereKeyNotEqual('color', 'red')", "o1 o2 o4 o5 o7 o8 o10 o11 o13 o14 o16 o17 o19 o20"},
      // Not equal also matches objects without the key.
      {"q:whereKeyNotEqual('opt', 40) q:limit(8)", "o1 o2 o3 o5 o6 o7 o8 o9"},
      {"q:whereKeyExists('opt')", "o4 o8 o12 o16 o20"},
      {"q:whereKeyExists('createdAt') q:limit(2)", "o1 o2"},
      {"q:whereKeyContainedIn('n', {1, 'a', 2.7, true})", "o1 o2"},
      {"q:whereKeyContainedIn('name', {1, 'o4', 2.7, 'o9'})", "o4 o9"},
      {"q:whereKeyContainedIn('color', {'red', 'blue'}) q:whereKeyExists('opt')", "o8 o12 o20"},
      {"q:whereKeyContainedIn('n', {})", ""},
      {"q:whereKeyContainedIn('n', 5) q:limit(2)", "o1 o2"},  // not a table: nothing added
      {"q:descendingOrder('n') q:limit(3)", "o20 o19 o18"},
      {"q:addAscendingOrder('color') q:addDescendingOrder('n') q:limit(5)", "o20 o17 o14 o11 o8"},
      {"q:addAscendingOrder('n') q:descendingOrder('color') q:limit(3)", "o3 o6 o9"},  // replaces the order
      // Objects without an order key sort lowest, in the order they were stored.
      {"q:descendingOrder('opt') q:limit(7)", "o20 o16 o12 o8 o4 o1 o2"},
      {"q:addAscendingOrder('opt') q:limit(3)", "o1 o2 o3"},
      {"q:addAscendingOrder('createdAt') q:limit(2)", "o1 o2"},
      {"q:skip(18)", "o19 o20"},
      {"q:skip(5) q:limit(2)", "o6 o7"},
      {"q:skip(2.9) q:limit(1.9)", "o3"},
      {"q:limit(0)", ""},
      {"q:whereKeyGreaterThanDate('createdAt', os.time() - 3600) q:whereKeyLessThanDate('updatedAt', os.time() + 3600)"
       " q:limit(1)",
       "o1"},
      {"q:whereKeyLessThanDate('createdAt', 0)", ""},
      {"q:whereKeyGreaterThanDate('name', 0)", ""},  // a field that holds no date
      {"q:whereKeyEqualsObject('friend', objs[3])", "o5 o6"},
      {"q:whereKeyEqualsObjectWithClassAndId('friend', 'Item', objs[4]:getId())", "o7"},
      {"q:whereKeyEqualsObjectWithClassAndId('friend', 'Other', objs[4]:getId())", ""},
      {"local inner = tavoParseQuery('Item') inner:whereKeyEquals('color', 'green')"
       " q:whereKeyMatchesQuery('friend', inner)",
       "o7"},
      {"q:whereKeyEquals('color', 'green') q:whereKeyNotEqual('n', 7) q:descendingOrder('n') q:skip(1) q:limit(2)",
       "o16 o13"},
      // Names and values are data, never SQL.
      {"q:whereKeyExists(\"'; DROP TABLE fields;--\")", ""},
      {"q:whereKeyEquals('name', \"o1' OR '1'='1\")", ""},
      {"q:whereKeyEquals('%', '%')", ""},
      {"q:descendingOrder('\"') q:limit(1)", "o1"},
  };
  for (const auto& c : cases) EXPECT_EQ(namesOf(c.apply), c.names) << c.apply;
  EXPECT_EQ(storeText("SELECT count(*) FROM fields"), "90");  // every table still whole
}

// The identifier is a key of every stored object, as the dates are,
// compared as its text.
TEST_P(ParseQuery, ObjectIdIsABuiltInKey) {
  {
    CaptureFd quiet(1);
    ASSERT_EQ(runSettled(R"(
      local o = tavoParseObject("Thing") o:setObject(5, "n")
      o:save(function()
        local q = tavoParseQuery("Thing") q:whereKeyEquals("objectId", o:getId())
        q:countObjects(function(n) thingCount = n end)
      end)
    )"),
              "");
  }
  EXPECT_EQ(lua.eval("return thingCount"), "1");

  // The first three names in the order of the identifiers' bytes.
  auto firstById = [&](const char* comparison) {
    CaptureFd quiet(2);
    return lua.eval(std::string(R"(
      local sorted = {} for i = 1, 20 do sorted[i] = objs[i] end
      table.sort(sorted, function(a, b) return a:getId() )") + comparison + R"( b:getId() end)
      return sorted[1]:getObject('name') .. ' ' .. sorted[2]:getObject('name') .. ' ' .. sorted[3]:getObject('name')
    )");
  };
  const struct {
    std::string apply;
    std::string names;
  } cases[] = {
      {"q:whereKeyEquals('objectId', objs[3]:getId())", "o3"},
      {"q:whereKeyEquals('objectId', 'nothing')", ""},
      {"q:whereKeyNotEqual('objectId', objs[1]:getId()) q:limit(3)", "o2 o3 o4"},
      {"q:whereKeyContainedIn('objectId', {objs[9]:getId(), 'nothing', 12, objs[2]:getId()})", "o2 o9"},
      {"q:whereKeyExists('objectId') q:limit(2)", "o1 o2"},
      {"q:whereKeyEquals('objectId', objs[3]:getId()) q:whereKeyEquals('color', 'red')", "o3"},
      {"q:whereKeyEquals('objectId', objs[4]:getId()) q:whereKeyEquals('color', 'red')", ""},
      {"q:addAscendingOrder('objectId') q:limit(3)", firstById("<")},
      {"q:descendingOrder('objectId') q:limit(3)", firstById(">")},
  };
  for (const auto& c : cases) EXPECT_EQ(namesOf(c.apply), c.names) << c.apply;
}

// An order over a key of mixed values: objects without it lowest, then
// numbers (booleans among them, as 0 and 1), then text by its bytes.
TEST_P(ParseQuery, MixedValuesOrderMissingThenNumbersThenText) {
  CaptureFd quiet(1), quieter(2);
  ASSERT_EQ(runSettled(R"(
    for i, v in ipairs({'b', 10, 'B', 'a', false, 2, true, -1, 'Z', 'é', 1.5}) do
      local o = tavoParseObject('Mix') o:setObject(i, 'i')
      if v ~= false then o:setObject(v, 'v') end
      o:save(function(ok) assert(ok) end)
    end
    order = {}
    for _, dir in ipairs({'addAscendingOrder', 'descendingOrder'}) do
      local q = tavoParseQuery('Mix') q[dir](q, 'v')
      q:findObjects(function(r)
        local is = {} for _, o in ipairs(r) do is[#is + 1] = o:getObject('i') end
        order[#order + 1] = table.concat(is, ' ')
      end)
    end
  )"),
            "");
  // setObject keeps whole numbers: 1.5 is 1, and true the boolean 1 beside it.
  EXPECT_EQ(lua.eval("return order[1]"), "5 8 7 11 6 2 3 9 4 1 10");
  EXPECT_EQ(lua.eval("return order[2]"), "10 1 4 9 3 2 6 7 11 8 5");
}

// Equality compares doubles: 16777217 is not 16777216 (which single
// precision would make it).
TEST_P(ParseQuery, NumbersCompareInDoublePrecision) {
  CaptureFd quiet(1);
  ASSERT_EQ(runSettled(R"(
    for _, v in ipairs({16777216, 16777217}) do
      local o = tavoParseObject('Big') o:setObject(v, 'v') o:save(function() end)
    end
    got = {}
    for _, v in ipairs({16777217, 16777216}) do
      local q = tavoParseQuery('Big') q:whereKeyEquals('v', v)
      q:findObjects(function(r) got[#got + 1] = #r == 1 and r[1]:getObject('v') or #r end)
      local nq = tavoParseQuery('Big') nq:whereKeyNotEqual('v', v)
      nq:findObjects(function(r) got[#got + 1] = #r == 1 and r[1]:getObject('v') or #r end)
    end
  )"),
            "");
  CaptureFd quieter(2);
  EXPECT_EQ(lua.eval("return table.concat(got, ' ')"), "16777217 16777216 16777216 16777217");
}

TEST_P(ParseQuery, ResultsCarryTheirStoredKeysAndTheirOwnCallbacks) {
  CaptureFd out(1), err(2);
  ASSERT_EQ(runSettled(R"(
    q = tavoParseQuery('Item')
    q:whereKeyEquals('n', 4)
    q:findObjects(function(r)
      first = r[1]
      keys = table.concat(r[1]:allKeys(), ',')
      same = r[1]:getId() == objs[4]:getId()
      owned = r[1] ~= objs[4]
    end)
    q:whereKeyEquals('n', 5)  -- the running find is not changed by this
    q:findObjects(function(r) second = #r end)
    q:findObjects(5)
    q:countObjects('no')
  )"),
            "");
  EXPECT_EQ(lua.eval("return keys"), "color,even,n,name,opt");
  EXPECT_EQ(lua.eval("return tostring(same) .. tostring(owned)"), "truetrue");
  EXPECT_EQ(lua.eval("return second"), "0");
  EXPECT_EQ(lua.eval("return first:getObject('even')"), "1");
  const std::string text = out.text();
  EXPECT_EQ(text.rfind("returning from find\nabout to call: ", 0), 0u) << text;
  EXPECT_EQ(tavotest::occurrences(text, "returning from find\nabout to call: "), 2u) << text;
  EXPECT_EQ(tavotest::occurrences(text, "\ncall succeeded\n"), 2u) << text;
  EXPECT_EQ(tavotest::occurrences(text, "\n"), 6u) << text;
  const std::string log = err.text();
  EXPECT_NE(log.find("Successfully retrieved 1 objects.\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Successfully retrieved 0 objects.\n"), std::string::npos) << log;
}

// Failed requests: a find is told false and the reason, a count false alone;
// failing callbacks are logged, a count's with the service's error.
TEST_F(ParseQueryOnFile, FailuresReachTheCallbacks) {
  std::filesystem::create_directories(dir.file("folder"));
  useStore(dir.file("folder"));
  CaptureFd out(1), err(2);
  ASSERT_EQ(runSettled(R"(
    calls = {}
    local q = tavoParseQuery('Item')
    q:findObjects(function(...) calls[#calls + 1] = table.concat({tostring(select(1, ...)), tostring(select(2, ...)), select('#', ...)}, ' ') end)
    q:countObjects(function(...) calls[#calls + 1] = table.concat({tostring(select(1, ...)), select('#', ...)}, ' ') end)
    q:findObjects(function() error('find failed') end)
    q:countObjects(function() error('count failed') end)
  )"),
            "");
  const std::string log = err.text();
  out.text();
  EXPECT_EQ(lua.eval("return table.concat(calls, ', ')"), "false Connection Failed 2, false 1");
  EXPECT_NE(log.find("Callback Error: t:6: find failed\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Error: unable to open database file {code = 100; error = \"unable to open database file\";}\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("count failed"), std::string::npos) << log;

  useStore(dir.file("backend.sqlite"));
  CaptureFd err2(2);
  ASSERT_EQ(runSettled("tavoParseQuery('Item'):countObjects(function() error('count callback') end)"), "");
  EXPECT_NE(err2.text().find("Callback Error: t:1: count callback\n"), std::string::npos);
}

// Queries matching queries nest at most 64 deep: a deeper one is a script
// error at the call (it used to overflow the service thread's stack when the
// request ran, and the main thread's when the query was freed).
using ParseQueryNesting = tavotest::BackendScript;
TEST_F(ParseQueryNesting, DeepNestingIsAScriptError) {
  CaptureFd quiet(1), quieter(2);
  ASSERT_EQ(lua.run(R"(
    function nest(n)
      local q = tavoParseQuery('Item')
      for i = 2, n do local outer = tavoParseQuery('Item') outer:whereKeyMatchesQuery('k', q) q = outer end
      return q
    end
    q = nest(64)
    q:whereKeyMatchesQuery('again', nest(63))
    q:whereKeyMatchesQuery('self', tavoParseQuery('Item'))
  )"),
            "");
  ASSERT_EQ(runSettled("q:countObjects(function(...) counted = select('#', ...) end)"), "");
  EXPECT_EQ(lua.eval("return counted"), "1");  // reported, whatever the store made of it
  EXPECT_NE(lua.run("tavoParseQuery('Item'):whereKeyMatchesQuery('k', q)").find("queries nested more than 64 deep"),
            std::string::npos);
  EXPECT_NE(lua.run("nest(100000)").find("t:4: queries nested more than 64 deep"), std::string::npos);
  ASSERT_EQ(runSettled("q = nil collectgarbage() collectgarbage()"), "");
}

TEST_P(ParseQuery, CancelledRequestsNeverCallBack) {
  CaptureFd quiet(1), quieter(2);
  ASSERT_EQ(lua.run(R"(
    called = 0
    q = tavoParseQuery('Item')
    q:findObjects(function() called = called + 1 end)
    q:countObjects(function() called = called + 1 end)
    q:cancel()
  )"),
            "");
  settle();
  // A request that finished in the service, but was not delivered yet when
  // the cancel came, is not delivered either.
  ASSERT_EQ(lua.run("q:findObjects(function() called = called + 1 end)"), "");
  BackendService::shared().sync();
  ASSERT_EQ(lua.run("q:cancel()"), "");
  settle();
  EXPECT_EQ(lua.eval("return called"), "0");
  // The query itself goes on working.
  ASSERT_EQ(runSettled("q:countObjects(function(n) called = n end)"), "");
  EXPECT_EQ(lua.eval("return called"), "20");
}

// Requests cancelled before the service ran them give their callbacks (and
// what those hold) back to the collector, as delivered ones do.
TEST_P(ParseQuery, CancelledRequestsLetGoOfTheirCallbacks) {
  CaptureFd quiet(1), quieter(2);
  // The service waits in another request until the cancel has come.
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  BackendService::shared().save(std::make_shared<BackendObject>("Gate"), [open](const BackendError&) { open.wait(); });
  ASSERT_EQ(lua.run(R"(
    alive = setmetatable({}, {__mode = 'k'})
    local q = tavoParseQuery('Item')
    for i = 1, 10 do
      local found, counted = function() end, function() end
      alive[found], alive[counted] = true, true
      q:findObjects(found)
      q:countObjects(counted)
    end
    q:cancel()
  )"),
            "");
  gate.set_value();
  settle();
  lua.collect();
  settle();  // what collection let go of
  lua.collect();
  EXPECT_EQ(lua.eval("local n = 0 for _ in pairs(alive) do n = n + 1 end return n"), "0");
}

// Ten thousand finds, their results dropped: collection gives every native
// object back.
TEST_F(ParseQueryOnFile, FindResultsAreReleasedWithTheirBoxes) {
  CaptureFd quiet(1), quieter(2);
  lua.collect();
  const long baseline = BackendObject::liveCount();
  for (int batch = 0; batch < 100; ++batch) {
    ASSERT_EQ(runSettled(R"(
      local q = tavoParseQuery('Item')
      q:whereKeyContainedIn('n', {1, 2})
      for i = 1, 100 do q:findObjects(function(r) assert(#r == 2) end) end
    )"),
              "");
  }
  lua.collect();
  EXPECT_EQ(BackendObject::liveCount(), baseline);
}

using ParseRelation = ParseQuery;
INSTANTIATE_TEST_SUITE_P(Stores, ParseRelation, ::testing::Bool(), storeName);

TEST_P(ParseRelation, EditsAreSavedWithTheOwnerAndItsQueryFindsTheMembers) {
  CaptureFd quiet(1), quieter(2);
  ASSERT_EQ(runSettled(R"(
    calls = {}
    team = tavoParseObject('Team')
    team:setObject('A', 'name')
    rel = tavoParseRelation(team, 'members')
    rel:addObject(objs[1]) rel:addObject(objs[2]) rel:addObject(objs[3])
    rel:removeObject(objs[2])
    -- Nothing is written before the owner's save.
    rel:getQuery():countObjects(function(n) calls[#calls + 1] = 'before ' .. n end)
  )"),
            "");
  ASSERT_EQ(runSettled(R"(
    team:save(function(ok) calls[#calls + 1] = 'saved ' .. tostring(ok) end)
    rel:getQuery():findObjects(function(r)
      local names = {} for _, o in ipairs(r) do names[#names + 1] = o:getObject('name') end
      calls[#calls + 1] = 'members ' .. table.concat(names, ' ')
    end)
    local q = rel:getQuery() q:descendingOrder('n')
    q:findObjects(function(r) calls[#calls + 1] = 'first ' .. r[1]:getObject('name') end)
  )"),
            "");
  EXPECT_EQ(lua.eval("return table.concat(calls, ', ')"), "before 0, saved true, members o1 o3, first o3");

  // A member that was never saved fails the owner's save, and the edits wait.
  ASSERT_EQ(runSettled(R"(
    calls = {}
    rel:addObject(tavoParseObject('Item'))
    team:save(function(ok, why) calls[#calls + 1] = tostring(ok) .. ' ' .. why end)
  )"),
            "");
  EXPECT_EQ(lua.eval("return table.concat(calls, ', ')"), "false 104");
}

TEST_P(ParseRelation, RelationsAreThereAfterARestart) {
  CaptureFd quiet(1), quieter(2);
  ASSERT_EQ(runSettled(R"(
    team = tavoParseObject('Team')
    team:setObject('B', 'name')
    local rel = tavoParseRelation(team, 'members')
    rel:addObject(objs[4]) rel:addObject(objs[8])
    team:save(function(ok) assert(ok) end)
    team, objs = nil, nil
    collectgarbage()
  )"),
            "");
  useStore(dir.file("backend.sqlite"));  // a new connection, nothing remembered
  ASSERT_EQ(runSettled(R"(
    local q = tavoParseQuery('Team')
    q:whereKeyEquals('name', 'B')
    q:findObjects(function(r)
      tavoParseRelation(r[1], 'members'):getQuery():findObjects(function(m)
        local names = {} for _, o in ipairs(m) do names[#names + 1] = o:getObject('name') end
        members = table.concat(names, ' ')
      end)
    end)
  )"),
            "");
  EXPECT_EQ(lua.eval("return members"), "o4 o8");
  EXPECT_NE(lua.run("tavoParseRelation({}, 'k')").find("tavoParseObject expected"), std::string::npos);
  EXPECT_NE(lua.run("tavoParseQuery('A'):whereKeyMatchesQuery('k', {})").find("tavoParseQuery expected"),
            std::string::npos);
}

}  // namespace
