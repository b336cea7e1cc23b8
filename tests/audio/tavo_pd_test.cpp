// The script bridge against a small patch, all on one thread: bangs come from
// [bang~] (one per 64-frame callback) or at once from a script's own send.
#include <gtest/gtest.h>

#include "Headless.h"
#include "PdTestSupport.h"
#include "audio/tavoPd.h"

using pdtest::Lua;
using pdtest::OpenPatch;
using pdtest::Recorder;
using tavotest::CaptureFd;

namespace {

// One sound callback of one Pd tick: [bang~] reports the previous tick's
// bang, so after the first call every call delivers exactly one "toOF" bang.
void tick(int n = 1) { pdtest::process(n, 64); }

class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    pdtest::engine();
    ASSERT_TRUE(patch.ok());
    tick();  // [bang~] now has one bang pending
    ASSERT_EQ(lua.run("p = tavoPd()"), "");
  }

  OpenPatch patch{"bridge_tick.pd"};
  Recorder rec{{"echoOF", "echoScript"}};
  Lua lua;
};

TEST_F(Bridge, EachBangSendsTheQueuedTriggersInOrderAndCounts) {
  EXPECT_EQ(lua.run("p:addTrigger(1, 2)"), "");
  tick();
  EXPECT_EQ(rec.items(), std::vector<std::string>{"echoOF: monoMode 1 2 0"});
  EXPECT_EQ(lua.number("p:getBangs()"), 1);

  // A bang with nothing queued only counts.
  rec.clear();
  tick();
  EXPECT_TRUE(rec.items().empty());
  EXPECT_EQ(lua.number("p:getBangs()"), 2);

  // Three between two bangs: three lists, in order, during the next bang.
  EXPECT_EQ(lua.run("p:addTrigger(1, 2, 3) p:addTrigger(4.5, -5, 6) p:addTrigger(7, 8, 9)"), "");
  tick();
  EXPECT_EQ(rec.items(), (std::vector<std::string>{"echoOF: monoMode 1 2 3", "echoOF: monoMode 4.5 -5 6",
                                                   "echoOF: monoMode 7 8 9"}));
  EXPECT_EQ(lua.number("p:getBangs()"), 3);
}

TEST_F(Bridge, ThirdValueIsZeroUnlessANumber) {
  EXPECT_EQ(lua.run("p:addTrigger(1, 2, 'x') p:addTrigger(1, 2, '3') p:addTrigger('4', 2, {})"), "");
  tick();
  EXPECT_EQ(rec.items(), (std::vector<std::string>{"echoOF: monoMode 1 2 0", "echoOF: monoMode 1 2 3",
                                                   "echoOF: monoMode 4 2 0"}));
}

TEST_F(Bridge, ClearBangsResetsTheCountButKeepsTheQueue) {
  tick(3);
  EXPECT_EQ(lua.number("p:getBangs()"), 3);
  EXPECT_EQ(lua.run("p:addTrigger(9, 9) p:clearBangs()"), "");
  EXPECT_EQ(lua.number("p:getBangs()"), 0);
  EXPECT_TRUE(rec.items().empty());
  tick();
  EXPECT_EQ(rec.items(), std::vector<std::string>{"echoOF: monoMode 9 9 0"});
  EXPECT_EQ(lua.number("p:getBangs()"), 1);
}

TEST_F(Bridge, TwoBridgesEachFlushTheirOwnQueueAndBothCount) {
  EXPECT_EQ(lua.run("q = tavoPd() p:addTrigger(1, 1) q:addTrigger(2, 2)"), "");
  tick();
  auto items = rec.items();
  std::sort(items.begin(), items.end());
  EXPECT_EQ(items, (std::vector<std::string>{"echoOF: monoMode 1 1 0", "echoOF: monoMode 2 2 0"}));
  EXPECT_EQ(lua.number("p:getBangs()"), 1);
  EXPECT_EQ(lua.number("q:getBangs()"), 1);
}

TEST_F(Bridge, AnAnswerAtOnceArrivesInsideTheScriptsOwnSend) {
  // "poke" turns into a "toOF" bang inside the send, on this thread.
  EXPECT_EQ(lua.run("p:addTrigger(4, 5, 6) p:sendBang('poke')"), "");
  EXPECT_EQ(rec.items(), std::vector<std::string>{"echoOF: monoMode 4 5 6"});
  EXPECT_EQ(lua.number("p:getBangs()"), 1);

  // The same inside a list's finish: the flush runs nested in it.
  rec.clear();
  CaptureFd err(2);
  EXPECT_EQ(lua.run("p:addTrigger(7, 8) p:startList('poke') p:addFloat(1) p:finish()"), "");
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(rec.items(), std::vector<std::string>{"echoOF: monoMode 7 8 0"});
  EXPECT_EQ(lua.number("p:getBangs()"), 2);
}

TEST_F(Bridge, AFlushNeverTouchesTheListAScriptIsBuilding) {
  CaptureFd err(2);
  EXPECT_EQ(lua.run("p:startList('scriptList') p:addFloat(7) p:addTrigger(1, 2, 3)"), "");
  tick();  // the flush comes while the script's list is in progress
  EXPECT_EQ(lua.run("p:addSymbol('x') p:addFloat(8) p:finish()"), "");
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(rec.items(), (std::vector<std::string>{"echoOF: monoMode 1 2 3", "echoScript: 7 x 8"}));
}

TEST_F(Bridge, ListCallsOutOfOrderAreLoggedByTheWrapperAndSendNothing) {
  CaptureFd err(2);
  EXPECT_EQ(lua.run("p:addFloat(1) p:addSymbol('a') p:finish()"
                    " p:startList('scriptList') p:startList('scriptList') p:finish()"),
            "");
  const std::string log = err.text();
  EXPECT_NE(log.find("ofxPd: Can not add float, message not in progress"), std::string::npos) << log;
  EXPECT_NE(log.find("ofxPd: Can not add symbol, message not in progress"), std::string::npos) << log;
  EXPECT_NE(log.find("ofxPd: Can not finish message, message not in progress"), std::string::npos) << log;
  EXPECT_NE(log.find("ofxPd: Can not start list, message in progress"), std::string::npos) << log;
  EXPECT_EQ(rec.items(), std::vector<std::string>{"echoScript: "});  // the one list that was started, empty
}

TEST_F(Bridge, ConsoleLinesAndMessagesGoToStandardOutput) {
  CaptureFd out(1);
  pdtest::engine().sendMessage("sayPrint", "hello", {});
  pd::List args;
  args.addFloat(1);
  args.addSymbol("b");
  pdtest::engine().sendMessage("sayMsg", "hi", args);
  pdtest::engine().sendFloat("sayMsg", 5);  // floats to "toOF" are ignored
  const std::string text = out.text();
  EXPECT_NE(text.find("pd: print: hello\n"), std::string::npos) << text;
  EXPECT_NE(text.find("OF: msg toOF: hi 1 b fs\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("5"), std::string::npos) << text;
}

TEST_F(Bridge, SmallMethods) {
  EXPECT_EQ(lua.number("p:getVolume()"), 0);
  EXPECT_EQ(lua.number("select('#', p:setCallback(5))"), 0);
  EXPECT_EQ(lua.number("select('#', p:setCallback(function() end))"), 0);
  lua_getglobal(lua.L, "p");
  tavoPd* native = ScriptBinding<tavoPd>::check(lua.L, -1);
  lua_pop(lua.L, 1);
  EXPECT_TRUE(native->callback.hasCallback);
  EXPECT_EQ(lua.run("q = tavoPd() q:setCallback('f')"), "");
  lua_getglobal(lua.L, "q");
  EXPECT_FALSE(ScriptBinding<tavoPd>::check(lua.L, -1)->callback.hasCallback);
  lua_pop(lua.L, 1);
  EXPECT_EQ(lua.run("p:sendBang(42)"), "");  // a number is taken as its text
}

TEST_F(Bridge, BadArgumentsRaiseTheLibrarysError) {
  const std::pair<const char*, const char*> cases[] = {
      {"p:sendBang()", "bad argument #1 to 'sendBang' (string expected, got no value)"},
      {"p:startList({})", "bad argument #1 to 'startList' (string expected, got table)"},
      {"p:addFloat('x')", "bad argument #1 to 'addFloat' (number expected, got string)"},
      {"p:addSymbol()", "bad argument #1 to 'addSymbol' (string expected, got no value)"},
      {"p:addTrigger(1)", "bad argument #2 to 'addTrigger' (number expected, got no value)"},
      {"p.getBangs()", "calling 'getBangs' on bad self (tavoPd expected, got no value)"},
  };
  for (auto [code, message] : cases) {
    std::string err = lua.run(code);
    EXPECT_NE(err.find(message), std::string::npos) << code << " gave " << err;
  }
  EXPECT_EQ(lua.number("p:getBangs()"), 0);
}

TEST_F(Bridge, ACollectedBridgeStopsReceiving) {
  // Console lines reach every bridge alive (other tests may have left some).
  auto printedBy = [](const std::string& word) {
    CaptureFd out(1);
    pdtest::engine().sendMessage("sayPrint", word, {});
    const std::string text = out.text(), line = "pd: print: " + word + "\n";
    return int(tavotest::occurrences(text, line));
  };
  const int alive = printedBy("before");
  EXPECT_GE(alive, 1);
  EXPECT_EQ(lua.run("p:addTrigger(1, 1) p = nil collectgarbage() collectgarbage()"), "");
  // Bangs and console lines after the collection reach no freed object (the
  // sanitizer build would catch it).
  tick(3);
  EXPECT_EQ(printedBy("after"), alive - 1);
  EXPECT_TRUE(rec.items().empty());  // its queue went with it
}

// A patch that answers every "fromOF" list with a "toOF" bang: the nested
// bang arrives on the audio thread while the bridge is still flushing.
TEST(BridgeAnswer, APatchThatAnswersAFlushWithABangDoesNotDeadlock) {
  pdtest::engine();
  OpenPatch patch("bridge_answer.pd");
  ASSERT_TRUE(patch.ok());
  Recorder rec({"echoOF"});
  Lua lua;
  tick();
  ASSERT_EQ(lua.run("p = tavoPd() p:addTrigger(1, 2, 3) p:addTrigger(4, 5, 6)"), "");
  tick();
  EXPECT_EQ(rec.items(), (std::vector<std::string>{"echoOF: monoMode 1 2 3", "echoOF: monoMode 4 5 6"}));
  EXPECT_EQ(lua.number("p:getBangs()"), 3);  // the tick's bang and one answer per list
}

}  // namespace
