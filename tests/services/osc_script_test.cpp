// The script classes over loopback UDP: what a script sends arrives as it was
// built, the getters' conversions, setup and send results, collection.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "Headless.h"
#include "LuaTestState.h"
#include "OscTestSupport.h"
#include "ScriptGlobal.h"
#include "services/tavoOsc.h"
#include "services/tavoOscMessage.h"
#include "services/tavoOscReceiver.h"
#include "toolkit/ofLog.h"

using tavotest::CaptureFd;
using tavotest::scriptGlobal;

namespace {

// A state with the three classes, a receiver `r` listening on a port the
// system chose (scripts cannot ask for that: the test reads it back), `PORT`,
// and a sender `s` set up to it.
class OscScript : public ::testing::Test {
 protected:
  void SetUp() override {
    ScriptBinding<tavoOsc>::Register(L);
    ScriptBinding<tavoOscMessage>::Register(L);
    ScriptBinding<tavoOscReceiver>::Register(L);
    ASSERT_EQ(lua.run("r = tavoOscReceiver()"), "");
    // scriptGlobal gives the C++ object inside r's userdata; the global r keeps it alive, so the
    // pointer stays usable until the script drops r.
    receiver = scriptGlobal<tavoOscReceiver>(L, "r");
    ASSERT_TRUE(receiver->setupAnyPort());
    port = receiver->getPort();
    ASSERT_EQ(lua.run("PORT = " + std::to_string(port) + " s = tavoOsc() assert(s:setup('127.0.0.1', PORT))"), "");
    // Some tests change the log level, so it is saved here and restored in TearDown, leaving later
    // tests logging as before.
    level = ofGetLogLevel();
  }
  void TearDown() override { ofSetLogLevel(level); }

  // Waits until n messages are queued (a watchdog, not a timing check).
  bool arrived(std::size_t n) {
    return osctest::waitUntil([&] { return receiver->getWaitingCount() >= n; });
  }

  tavotest::LuaTestState lua;
  // L is declared after lua, so lua.L already exists when L is initialized from it.
  lua_State* L = lua.L;
  tavoOscReceiver* receiver = nullptr;
  int port = 0;
  ofLogLevel level = OF_LOG_NOTICE;
};

TEST_F(OscScript, MessagesArriveWithTheirAddressTypesAndValues) {
  // Each case is an address, then one {type, value sent, expected value} entry for each argument,
  // the expected value given only when it differs from what was sent: 2.9 truncates to 2, 1e12
  // saturates to 2147483647, NaN becomes 0, the string "12" becomes 12, 0.1 becomes the nearest
  // float, 1e39 overflows to inf, and a string stops at its embedded NUL; seven messages are sent.
  ASSERT_EQ(lua.run(R"(
    nan, inf = 0/0, math.huge
    cases = {
      {"/ints", {"int32", 0}, {"int32", 1}, {"int32", -1}, {"int32", 2147483647}, {"int32", -2147483648}},
      {"/ints/converted", {"int32", 2.9, 2}, {"int32", -2.9, -2}, {"int32", 1e12, 2147483647},
                          {"int32", -1e12, -2147483648}, {"int32", nan, 0}, {"int32", "12", 12}},
      {"/floats", {"float", 0.5}, {"float", -0.0}, {"float", 2^100}, {"float", 2^-149}, {"float", nan},
                  {"float", inf}, {"float", -inf}, {"float", 3.4028234663852886e38}, {"float", 1e39, inf},
                  {"float", 0.1, 0.100000001490116119384765625}},
      {"/strings", {"string", ""}, {"string", "x"}, {"string", "abc"}, {"string", "abcd"},
                   {"string", "cut\0here", "cut"}, {"string", string.rep("long", 950)}},
      {"/mixed", {"float", 2.5}, {"int32", 3}, {"string", "three"}, {"int32", -7}, {"string", ""}},
      {""},
      {"/no/args"},
    }
    local add = {int32 = "addIntArg", float = "addFloatArg", string = "addStringArg"}
    for _, c in ipairs(cases) do
      local m = tavoOscMessage()
      m:setAddress(c[1])
      for i = 2, #c do m[add[c[i][1]]](m, c[i][2]) end
      assert(s:sendMessage(m))
    end
  )"),
            "");
  ASSERT_TRUE(arrived(7));
  // Messages are read back in the order they were sent, and values are compared with same()
  // because NaN never equals itself and -0 equals 0; after the seventh message the queue must be
  // empty.
  ASSERT_EQ(lua.run(R"(
    local read = {int32 = "getArgAsInt", float = "getArgAsFloat", string = "getArgAsString"}
    -- NaN is the same as NaN, and -0 is not 0
    local function same(a, b)
      if a ~= a then return b ~= b end
      return a == b and (a ~= 0 or 1 / a == 1 / b)
    end
    local got = tavoOscMessage()
    for n, c in ipairs(cases) do
      assert(r:getNextMessage(got), "message " .. n .. " missing")
      assert(got:getAddress() == c[1], n .. ": address " .. got:getAddress())
      assert(got:getNumArgs() == #c - 1, c[1] .. ": " .. got:getNumArgs() .. " arguments")
      for i = 2, #c do
        local kind, want = c[i][1], c[i][3] or c[i][2]
        assert(got:getArgTypeName(i - 2) == kind, c[1] .. " #" .. i - 2 .. " is " .. got:getArgTypeName(i - 2))
        local value = got[read[kind]](got, i - 2)
        assert(same(value, want), c[1] .. " #" .. i - 2 .. ": " .. tostring(value) .. " not " .. tostring(want))
      end
    end
    assert(not r:getNextMessage(got) and not r:hasWaitingMessages())
  )"),
            "");
}

TEST_F(OscScript, TheWorkedExampleOfTheGetters) {
  // Several of the getters below convert or refuse and would log a line, so logging is off for
  // this example.
  ofSetLogLevel(OF_LOG_SILENT);
  // getArgAsString on the float 2.5 gives "2.500000", six decimals; getArgAsInt truncates it to 2;
  // the string "x" read as an int gives 0; and index 3, one past the last argument, has the type
  // name "INDEX OUT OF BOUNDS".
  EXPECT_EQ(lua.run(R"(
    local m = tavoOscMessage()
    m:setAddress("/a") m:addIntArg(1) m:addFloatArg(2.5) m:addStringArg("x")
    assert(m:getNumArgs() == 3)
    assert(m:getArgTypeName(0) == "int32" and m:getArgTypeName(1) == "float")
    assert(m:getArgTypeName(2) == "string" and m:getArgTypeName(3) == "INDEX OUT OF BOUNDS")
    assert(m:getArgAsString(1) == "2.500000")
    assert(m:getArgAsInt(1) == 2)
    assert(m:getArgAsFloat(0) == 1)
    assert(m:getArgAsInt(2) == 0)
    assert(m:getAddress() == "/a")
  )"),
            "");
}

// Every type against every getter, and indices out of range either way; each
// conversion logs a warning, each refusal an error.
TEST_F(OscScript, GettersConvertOrDefaultAsTheTableGivesWithALogLine) {
  ASSERT_EQ(lua.run(R"(
    m = tavoOscMessage()
    m:addIntArg(1) m:addFloatArg(2.5) m:addStringArg("x")
  )"),
            "");
  tavoOscMessage* m = scriptGlobal<tavoOscMessage>(L, "m");
  // These calls skip the script methods and use the base class's adders directly, because scripts
  // cannot add an int64. The arguments are now int 1, float 2.5, string "x", int64, float -2.5,
  // float NaN, then int -7 and float -1e30 below, indices 0 to 7.
  m->ofxOscMessage::addInt64Arg(1234567890123);  // only a received message has one
  m->ofxOscMessage::addFloatArg(-2.5f);
  m->ofxOscMessage::addFloatArg(std::numeric_limits<float>::quiet_NaN());
  // -1e30 is stored as the nearest float, which prints as -1000000015047466219876688855040.000000,
  // and as an int it saturates to -2147483648.
  ASSERT_EQ(lua.run("m:addIntArg(-7) m:addFloatArg(-1e30)"), "");
  struct Row {
    const char* call;
    const char* result;
    const char* log;  // "", "warning" or "error"
  };
  // Each row is a call, its result as lua.eval prints it, and the level of the log line it must
  // write: an int64 read as a string gives "" and an error, index 1.9 truncates to 1 and reads 2.5
  // as 2, index -0.5 truncates to 0.
  const Row rows[] = {
      {"getArgTypeName(0)", "int32", ""},
      {"getArgTypeName(3)", "int64", ""},
      {"getArgTypeName(8)", "INDEX OUT OF BOUNDS", ""},
      {"getArgTypeName(-1)", "INDEX OUT OF BOUNDS", ""},
      {"getArgAsInt(0)", "1", ""},
      {"getArgAsFloat(0)", "1", "warning"},
      {"getArgAsString(0)", "1", "warning"},
      {"getArgAsInt(1)", "2", "warning"},
      {"getArgAsFloat(1)", "2.5", ""},
      {"getArgAsString(1)", "2.500000", "warning"},
      {"getArgAsInt(2)", "0", "error"},
      {"getArgAsFloat(2)", "0", "error"},
      {"getArgAsString(2)", "x", ""},
      {"getArgAsInt(3)", "0", "error"},
      {"getArgAsFloat(3)", "0", "error"},
      {"getArgAsString(3)", "", "error"},
      {"getArgAsInt(4)", "-2", "warning"},
      {"getArgAsString(4)", "-2.500000", "warning"},
      {"getArgAsInt(5)", "0", "warning"},  // NaN, through the shared conversion
      {"getArgAsString(5)", "nan", "warning"},
      {"getArgAsString(6)", "-7", "warning"},
      {"getArgAsInt(7)", "-2147483648", "warning"},
      {"getArgAsString(7)", "-1000000015047466219876688855040.000000", "warning"},
      {"getArgAsInt(1.9)", "2", "warning"},  // index 1: indices truncate toward zero
      {"getArgAsInt(-0.5)", "1", ""},        // index 0
  };
  // Out-of-range indices include huge and infinite ones, which must be refused rather than wrapped
  // or truncated into range.
  const char* outOfRange[] = {"8", "-1", "-2", "2^40", "-2^40", "1e300", "-math.huge"};
  std::vector<Row> all(std::begin(rows), std::end(rows));
  std::vector<std::string> keep;
  // All the strings go into keep before any c_str pointer is taken, because growing the vector can
  // move the strings and leave earlier pointers dangling.
  for (const char* index : outOfRange) {
    keep.push_back(std::string("getArgAsInt(") + index + ")");
    keep.push_back(std::string("getArgAsFloat(") + index + ")");
    keep.push_back(std::string("getArgAsString(") + index + ")");
  }
  // Each index adds three rows in the order Int, Float, String, so i % 3 == 2 is the
  // getArgAsString row, which gives "" where the others give "0"; for example, i = 5 is
  // getArgAsString(-1).
  for (std::size_t i = 0; i < keep.size(); ++i) all.push_back({keep[i].c_str(), i % 3 == 2 ? "" : "0", "error"});

  // At warning level, both warnings and errors are written, so every row's line is captured.
  ofSetLogLevel(OF_LOG_WARNING);
  for (const Row& row : all) {
    SCOPED_TRACE(row.call);
    // Standard error is captured for each row separately, so each log belongs to exactly one call.
    CaptureFd err(2);
    EXPECT_EQ(lua.eval(std::string("return m:") + row.call), row.result);
    const std::string log = err.text();
    if (*row.log) {
      // An rfind starting at position 0 checks that the log begins with the level tag and
      // "ofxOscMessage: ".
      EXPECT_EQ(log.rfind(std::string("[ ") + row.log + " ] ofxOscMessage: ", 0), 0u) << log;
    } else {
      EXPECT_EQ(log, "");
    }
  }
}

// Sending leaves the message as it was: the first datagram keeps one argument, the second has two,
// and m still holds both afterwards.
TEST_F(OscScript, OneMessageSentTwiceWithAnArgumentAddedBetween) {
  ASSERT_EQ(lua.run(R"(
    m = tavoOscMessage()
    m:setAddress("/twice") m:addIntArg(1)
    assert(s:sendMessage(m))
    m:addStringArg("two")
    assert(s:sendMessage(m))
  )"),
            "");
  ASSERT_TRUE(arrived(2));
  EXPECT_EQ(lua.run(R"(
    local got = tavoOscMessage()
    assert(r:getNextMessage(got) and got:getNumArgs() == 1 and got:getArgAsInt(0) == 1)
    assert(r:getNextMessage(got) and got:getNumArgs() == 2 and got:getArgAsString(1) == "two")
    assert(m:getNumArgs() == 2 and m:getAddress() == "/twice")
  )"),
            "");
}

// On an empty queue, getNextMessage returns false and leaves got as it was; on success it replaces
// the address and every argument, so the two old arguments become one.
TEST_F(OscScript, GetNextMessageReplacesEverythingOrLeavesTheMessageAlone) {
  ASSERT_EQ(lua.run(R"(
    got = tavoOscMessage()
    got:setAddress("/old") got:addIntArg(1) got:addStringArg("old")
    assert(r:hasWaitingMessages() == false)
    assert(r:getNextMessage(got) == false)
    assert(got:getAddress() == "/old" and got:getNumArgs() == 2)
    local m = tavoOscMessage()
    m:setAddress("/new") m:addFloatArg(0.5)
    assert(s:sendMessage(m))
  )"),
            "");
  ASSERT_TRUE(arrived(1));
  EXPECT_EQ(lua.run(R"(
    assert(r:hasWaitingMessages() == true)
    assert(r:getNextMessage(got) == true)
    assert(got:getAddress() == "/new" and got:getNumArgs() == 1 and got:getArgAsFloat(0) == 0.5)
    assert(r:hasWaitingMessages() == false)
  )"),
            "");
}

TEST_F(OscScript, SetupAndSendSayTrueOrFalseAndWhy) {
  CaptureFd err(2);
  // Setup and send return true alone on success (select('#') is 1) or false and a reason. Ports 0,
  // -1, 65536, 70000, 1e10 and NaN are refused, a failed setup after a good one leaves the sender
  // without a destination, a 16384-byte string does not fit in one message, and r2 cannot listen
  // on PORT while r holds it.
  EXPECT_EQ(lua.run(R"(
    local function fails(want, ok, why)
      assert(ok == false, "succeeded")
      assert(why:find(want, 1, true) == 1, why)
    end
    local m = tavoOscMessage()
    m:setAddress("/x")
    local s2 = tavoOsc()
    fails("no destination", s2:sendMessage(m))
    fails("could not resolve host ''", s2:setup("", PORT))
    for _, bad in ipairs({0, -1, 65536, 70000, 1e10, 0/0}) do fails("port ", s2:setup("127.0.0.1", bad)) end
    assert(select("#", s2:setup("127.0.0.1", PORT)) == 1)
    assert(s2:setup("127.0.0.1", PORT) == true)
    fails("could not resolve", s2:setup("", PORT))
    fails("no destination", s2:sendMessage(m))

    local big = tavoOscMessage()
    big:addStringArg(string.rep("x", 16384))
    fails("message does not fit", s:sendMessage(big))

    local r2 = tavoOscReceiver()
    for _, bad in ipairs({0, -1, 65536, 70000}) do fails("port ", r2:setup(bad)) end
    fails("could not listen on port " .. PORT, r2:setup(PORT))
    assert(r2:hasWaitingMessages() == false and r2:getNextMessage(m) == false)
  )"),
            "");
  const std::string log = err.text();
  // Failures in host lookup and in listening also go to the error log, not only to the returned
  // reason.
  EXPECT_NE(log.find("[ error ] ofxOscSender: could not resolve host ''"), std::string::npos) << log;
  EXPECT_NE(log.find("[ error ] ofxOscReceiver: could not listen on port"), std::string::npos) << log;
}

TEST_F(OscScript, AFailedReceiverSetupStopsListeningAndKeepsTheQueue) {
  ASSERT_EQ(lua.run("local m = tavoOscMessage() m:setAddress('/kept') assert(s:sendMessage(m))"), "");
  ASSERT_TRUE(arrived(1));
  ofSetLogLevel(OF_LOG_SILENT);
  // setup(0) fails, but r's earlier socket is still closed, as the free port shows; the message
  // already queued is kept and read next.
  EXPECT_EQ(lua.eval("return r:setup(0)"), "false");
  EXPECT_TRUE(osctest::portIsFree(port));
  EXPECT_EQ(lua.run("local m = tavoOscMessage() assert(r:getNextMessage(m) and m:getAddress() == '/kept')"), "");
}

TEST_F(OscScript, ArgumentsOfTheWrongKindRaiseTheUsualErrors) {
  // The library words an error in the first argument after the object as
  // "calling ... on bad self"; the reason in parentheses is what matters.
  const struct {
    const char* code;
    const char* reason;
  } cases[] = {
      {"s:sendMessage(5)", "(tavoOscMessage expected, got number)"},
      {"r:getNextMessage(s)", "(tavoOscMessage expected, got userdata)"},
      {"r:getNextMessage()", "(tavoOscMessage expected, got no value)"},
      {"tavoOscMessage():addIntArg({})", "(number expected, got table)"},
      {"tavoOscMessage():setAddress()", "(string expected, got no value)"},
      {"s:setup(PORT)", "(number expected, got no value)"},
      {"r:setup('x')", "(number expected, got string)"},
      {"tavoOscMessage().getNumArgs()", "(tavoOscMessage expected, got no value)"},
  };
  // lua.run returns the error text; only the reason in parentheses is checked, since the wording
  // before it varies.
  for (const auto& c : cases) {
    const std::string error = lua.run(c.code);
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.code << ": " << error;
  }
}

TEST_F(OscScript, CollectingASenderPrintsItsLineTheOthersNothingAndThePortIsFreed) {
  const std::string printed = lua.eval("return tostring(s)");
  // tostring(s) ends with an address in parentheses; the substring runs from just after '(' up to
  // the last character: "osc (ab)" gives "ab".
  const std::string address = printed.substr(printed.find('(') + 1, printed.size() - printed.find('(') - 2);
  ASSERT_EQ(lua.run("m = tavoOscMessage() m:addStringArg('x')"), "");
  CaptureFd out(1);
  ASSERT_EQ(lua.run("s, r, m = nil, nil, nil"), "");
  // Collecting all three prints one line, for the sender only, and the receiver's port is freed.
  lua.collect();
  EXPECT_EQ(out.text(), "removed osc (" + address + ")\n");
  EXPECT_TRUE(osctest::portIsFree(port));
}

}  // namespace
