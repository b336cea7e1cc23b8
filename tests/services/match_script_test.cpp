// tavoGKMatch from scripts over loopback: two objects of one state meet,
// texts cross unchanged both ways, searches end with false, bad peers never
// reach the script, and collection ends searches and connections.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "LoopbackTcp.h"
#include "PlayerScriptTest.h"
#include "platform/PlayerScreens.h"
#include "platform/PlayerStore.h"

using tavotest::CaptureFd;
using tavotest::PlayerScriptTest;

namespace {

// Standard error into a file that can be read while it is written.
class StderrFile {
 public:
  StderrFile() : path_(dir_.file("err")) {
    std::fflush(stderr);
    saved_ = dup(2);
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    close(fd);
  }
  ~StderrFile() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
  }
  std::string text() const { return tavotest::readFile(path_); }
  // Polls for the text (a watchdog limit, not a timing check).
  bool waitFor(const std::string& what) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (text().find(what) == std::string::npos) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

 private:
  tavotest::TempDir dir_;
  std::string path_;
  int saved_ = -1;
};

struct MatchScriptTest : PlayerScriptTest {
  void SetUp() override {
    PlayerScriptTest::SetUp();
    address = tavotest::loopback(tavotest::freeTcpPort());
    setenv("TAVO_MATCH_ADDRESS", address.c_str(), 1);
  }
  std::string address;
};

TEST_F(MatchScriptTest, TwoObjectsMeetAndTextsCrossUnchangedInOrder) {
  signIn("Ann");
  CaptureFd out(1);
  {
    CaptureFd err(2);
    run("early = tavoGKMatch() early:sendData('before any match')");
    EXPECT_EQ(err.text(), "");  // nothing sent, nothing logged
  }
  run(R"(
    a, b = tavoGKMatch(), tavoGKMatch()
    outcomes = {a = {}, b = {}}
    got = {a = {}, b = {}}
    a:setDataCallback(function(t) got.a[#got.a + 1] = t == nil and "<nil>" or t end)
    b:setDataCallback(function(t) got.b[#got.b + 1] = t == nil and "<nil>" or t end)
    a:createMatch(function(ok) table.insert(outcomes.a, ok) end)
    b:createMatch(function(ok) table.insert(outcomes.b, ok) end)
  )");
  EXPECT_TRUE(screens::modalUp());
  ASSERT_TRUE(drainUntil("#outcomes.a == 1 and #outcomes.b == 1"));
  EXPECT_EQ(eval("outcomes.a[1] and outcomes.b[1]"), "true");
  EXPECT_FALSE(screens::modalUp());  // both matchmakers went with the outcome

  run(R"(
    texts = {"", "hello", "Zoë Ångström 😀", "zero\0bytes\0", string.rep("k", 65536)}
    for i = 1, 1000 do texts[#texts + 1] = "burst " .. i end
    for _, t in ipairs(texts) do a:sendData(t) b:sendData("<" .. t:sub(2)) end
    a:sendData("\255\254")
  )");
  ASSERT_TRUE(drainUntil("#got.b == #texts + 1 and #got.a == #texts"));
  EXPECT_EQ(eval("(function() for i, t in ipairs(texts) do "
                 "if got.b[i] ~= t or got.a[i] ~= '<' .. t:sub(2) then return i end end return 'same' end)()"),
            "same");
  EXPECT_EQ(eval("got.b[#texts + 1]"), "<nil>");
  const std::string printed = out.text();
  EXPECT_NE(printed.find("sending data: before any match\n"), std::string::npos);
  EXPECT_NE(printed.find("sending data: zero\n"), std::string::npos);  // printed up to its NUL

  settle();
  EXPECT_EQ(eval("#outcomes.a + #outcomes.b"), "2");  // once per createMatch

  // A text over the cap is a failed send, logged.
  CaptureFd quiet(1);
  CaptureFd err(2);
  run("a:sendData(string.rep('x', 65537))");
  EXPECT_NE(err.text().find("error=the message is longer than 65536 bytes"), std::string::npos);
}

TEST_F(MatchScriptTest, SearchesEndWithFalse) {
  run("outcomes = {} function record(name) return function(ok) outcomes[name] = ok end end");
  // No signed-in player: false, from the queue, not inside the call.
  run("tavoGKMatch():createMatch(record('nobody')) inside = outcomes.nobody");
  EXPECT_EQ(eval("inside"), "nil");
  EXPECT_FALSE(screens::modalUp());
  ASSERT_TRUE(drainUntil("outcomes.nobody ~= nil"));
  EXPECT_EQ(eval("outcomes.nobody"), "false");

  signIn();
  // Cancelled on the matchmaker screen.
  run("m = tavoGKMatch() m:createMatch(record('cancelled'))");
  ASSERT_TRUE(screens::modalUp());
  screens::takeKey(screens::kKeyEscape, true);
  ASSERT_TRUE(drainUntil("outcomes.cancelled ~= nil"));
  EXPECT_EQ(eval("outcomes.cancelled"), "false");
  EXPECT_FALSE(screens::modalUp());

  // Out of time; then an address that cannot be used. A later createMatch
  // without a function reaches the earlier one.
  setenv("TAVO_MATCH_TIMEOUT", "0.3", 1);
  run("m:createMatch(record('timeout'))");
  ASSERT_TRUE(drainUntil("outcomes.timeout ~= nil"));
  EXPECT_EQ(eval("outcomes.timeout"), "false");
  unsetenv("TAVO_MATCH_TIMEOUT");
  setenv("TAVO_MATCH_ADDRESS", "127.0.0.1:0", 1);
  CaptureFd err(2);
  run("outcomes.timeout = nil m:createMatch()");
  ASSERT_TRUE(drainUntil("outcomes.timeout ~= nil"));
  EXPECT_EQ(eval("outcomes.timeout"), "false");
  EXPECT_NE(err.text().find("matchmaker failed: 127.0.0.1:0: no usable port"), std::string::npos);
  EXPECT_EQ(screens::count(), 0u);
}

TEST_F(MatchScriptTest, APeerThatBreaksTheProtocolNeverReachesTheScript) {
  tavotest::RawPeer peer;
  setenv("TAVO_MATCH_ADDRESS", tavotest::loopback(peer.port()).c_str(), 1);
  signIn();
  CaptureFd err(2);
  run("calls = 0 m = tavoGKMatch() m:setDataCallback(function() calls = calls + 1 end) "
      "m:createMatch(function() calls = calls + 1 end)");
  for (const std::string& bytes : {std::string("garbage, not a frame"), matchwire::messageFrame("data before hello")}) {
    ASSERT_TRUE(peer.accept());
    peer.readFrame();
    peer.send(bytes);
    EXPECT_TRUE(peer.closedByPeer());
  }
  ASSERT_TRUE(peer.accept());  // the search goes on
  MainThreadQueue::instance().drain(L);
  EXPECT_EQ(eval("calls"), "0");
  EXPECT_NE(err.text().find("couldn't connect with player: (unknown), the first record is not a hello"),
            std::string::npos);
  screens::takeKey(screens::kKeyEscape, true);
  ASSERT_TRUE(drainUntil("calls == 1"));
}

TEST_F(MatchScriptTest, CollectionEndsSearchesAndConnections) {
  signIn();
  // Mid-search: the search ends (its thread joined) and its screen goes.
  run("do local m = tavoGKMatch() m:createMatch(function() searched = true end) end collectgarbage() collectgarbage()");
  EXPECT_EQ(screens::count(), 1u);
  screens::dropFinished();  // as the next frame does: the session has gone
  EXPECT_EQ(screens::count(), 0u);

  // Mid-match: the other end logs the loss; its later sends fail, logged.
  run(R"(
    a, b = tavoGKMatch(), tavoGKMatch()
    started = 0
    a:createMatch(function(ok) if ok then started = started + 1 end end)
    b:createMatch(function(ok) if ok then started = started + 1 end end)
    b:setDataCallback(function(t) collectgarbage() collectgarbage() end)
  )");
  ASSERT_TRUE(drainUntil("started == 2"));
  StderrFile err;
  run("b = nil collectgarbage() collectgarbage()");
  // The loss is noticed on a's network thread; a's sends fail from then on.
  ASSERT_TRUE(err.waitFor("failed with error: ")) << err.text();
  run("a:sendData('after')");
  EXPECT_TRUE(err.waitFor("error=the connection to the other player is closed")) << err.text();
  EXPECT_EQ(eval("searched"), "nil");
}

// An alias over the hello's bound is refused at sign-in with a line (the
// stored one, first the login name, is used), so matches still start; one at
// the bound is kept and crosses whole.
TEST_F(MatchScriptTest, AnAliasOverTheHellosBoundIsRefusedAtSignInAndMatchesStillStart) {
  tavotest::RawPeer peer;
  setenv("TAVO_MATCH_ADDRESS", tavotest::loopback(peer.port()).c_str(), 1);
  struct Case {
    std::string alias;
    bool kept;
  };
  const Case cases[] = {{std::string(10000, 'A'), false},
                        {std::string(matchwire::kMaxAliasBytes, 'B'), true},
                        {std::string(matchwire::kMaxAliasBytes + 1, 'C'), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alias.size());
    const std::string want = c.kept ? c.alias : loginName();
    {
      CaptureFd err(2);
      signIn(c.alias);
      EXPECT_EQ(err.text().find("TAVO_PLAYER_ALIAS is " + std::to_string(c.alias.size()) +
                                " bytes, over the 1024 an alias may have: the stored alias is used") ==
                    std::string::npos,
                c.kept);
    }
    EXPECT_EQ(eval("signInGK:getAlias()"), want);
    run("m = tavoGKMatch() started = nil m:createMatch(function(ok) started = ok end)");
    ASSERT_TRUE(peer.accept());
    matchwire::Record hello;
    ASSERT_TRUE(matchwire::decodeRecord(peer.readFrame(), hello));
    ASSERT_NE(matchwire::field(hello, "alias"), nullptr);
    EXPECT_EQ(*matchwire::field(hello, "alias"), want);
    peer.send(matchwire::helloFrame("G:raw", "Raw"));
    ASSERT_TRUE(drainUntil("started ~= nil"));
    EXPECT_EQ(eval("started"), "true");
    run("m = nil collectgarbage() collectgarbage()");
  }
}

// A peer flooding small messages: each frame delivers at most its share (a
// count, and a time budget of callbacks), the rest in the frames after, every
// text once and in order.
TEST_F(MatchScriptTest, AFloodIsDeliveredAFramesShareAtATimeInOrder) {
  tavotest::RawPeer peer;
  setenv("TAVO_MATCH_ADDRESS", tavotest::loopback(peer.port()).c_str(), 1);
  signIn();
  lua_register(L, "sleepMs", [](lua_State* S) {
    std::this_thread::sleep_for(std::chrono::milliseconds(lua_tointeger(S, 1)));
    return 0;
  });
  run("m = tavoGKMatch() m:createMatch(function(ok) started = ok end) "
      "m:setDataCallback(function(t) got[#got + 1] = t if slow then sleepMs(1) end end)");
  ASSERT_TRUE(peer.accept());
  peer.readFrame();
  peer.send(matchwire::helloFrame("G:raw", "Raw"));
  ASSERT_TRUE(drainUntil("started"));

  struct Case {
    const char* what;
    int count;
    bool slow;
    std::size_t share;  // the most one frame may deliver
  };
  // Callbacks of 1 ms each: the 2 ms budget is spent after the second.
  static_assert(tavoGKMatch::kDeliveryBudget == std::chrono::milliseconds(2));
  const Case cases[] = {{"a count a frame", 20000, false, tavoGKMatch::kMaxMessagesPerFrame},
                        {"a time budget a frame", 20, true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    run(std::string("got = {} slow = ") + (c.slow ? "true" : "false"));
    std::string flood;
    for (int i = 1; i <= c.count; ++i) flood += matchwire::messageFrame(std::to_string(i));
    peer.send(flood);
    while (MainThreadQueue::instance().pending() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    tavotest::Watchdog dog(c.what, std::chrono::seconds(60));
    std::size_t most = 0;
    for (std::size_t had = 0; had < std::size_t(c.count);) {
      MainThreadQueue::instance().drain(L);
      const std::size_t now = std::stoul(eval("#got"));
      most = std::max(most, now - had);
      had = now;
    }
    EXPECT_LE(most, c.share);
    EXPECT_EQ(eval("(function() for i = 1, #got do if got[i] ~= tostring(i) then return i end end return 'same' end)()"),
              "same");
  }
}

}  // namespace
