// The movie completion notice: a finished movie's player is paused, reset and
// stopped, then the script's callback runs under the Lua lock, and "movie
// complete" goes to the system log; records that are gone hear nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Headless.h"
#include "LuaTestState.h"
#include "script/MainThreadQueue.h"
#include "services/tavoVideoPlayer.h"

using tavotest::CaptureFd;

namespace {

class RecordingPlayer : public MPMoviePlayerController {
 public:
  void pause() override { calls.push_back("pause"); }
  void setInitialPlaybackTime(double seconds) override {
    calls.push_back("setInitialPlaybackTime(" + std::to_string(int(seconds)) + ")");
  }
  void stop() override { calls.push_back("stop"); }
  std::vector<std::string> calls;
};

const std::vector<std::string> kStopped = {"pause", "setInitialPlaybackTime(-1)", "stop"};

class MovieNotice : public ::testing::Test {
 protected:
  void SetUp() override {
    queue.discard();
    record = std::make_unique<tavoVideoPlayer>();
    record->player = &player;
    record->observe(centre);
    // How many player calls the callback saw.
    lua_pushlightuserdata(lua.L, &player);
    lua_pushcclosure(lua.L, [](lua_State* L) {
      lua_pushinteger(L, lua_Integer(static_cast<RecordingPlayer*>(lua_touserdata(L, lua_upvalueindex(1)))->calls.size()));
      return 1;
    }, 1);
    lua_setglobal(lua.L, "playerCalls");
  }
  void TearDown() override { queue.discard(); }

  // Sets the record's callback from a Lua expression that gives a function.
  void setCallback(const char* function) {
    ASSERT_EQ(lua.run(std::string("cb = ") + function), "");
    lua_getglobal(lua.L, "cb");
    ASSERT_TRUE(record->callback.set(lua.L, -1));
    lua_pop(lua.L, 1);
  }

  // The movie ends: the notification is posted, then the next frame's drain.
  // Returns what went to standard error.
  std::string finishAndDrain() {
    centre.postNotification(MPMoviePlayerPlaybackDidFinishNotification, &player);
    CaptureFd err(2);
    queue.drain(lua.L);
    return err.text();
  }

  MainThreadQueue& queue = MainThreadQueue::instance();
  tavotest::LuaTestState lua;
  NSNotificationCenter centre;
  RecordingPlayer player;
  std::unique_ptr<tavoVideoPlayer> record;
};

bool endsWithLine(const std::string& text, const std::string& line) {
  return text.size() > line.size() && text.compare(text.size() - line.size() - 1, line.size() + 1, line + "\n") == 0;
}

TEST_F(MovieNotice, WithoutACallbackThePlayerIsStoppedAndLogged) {
  const std::string log = finishAndDrain();
  EXPECT_EQ(player.calls, kStopped);
  EXPECT_TRUE(endsWithLine(log, "movie complete")) << log;
  EXPECT_EQ(log.find("error"), std::string::npos) << log;
}

TEST_F(MovieNotice, TheCallbackRunsAfterTheStopUnderTheLock) {
  setCallback("function() seen = playerCalls() end");
  centre.postNotification(MPMoviePlayerPlaybackDidFinishNotification, &player);
  EXPECT_TRUE(player.calls.empty());  // nothing before the frame's drain
  CaptureFd err(2);
  // drain takes luaStateLock around each task; taking it again inside would deadlock.
  EXPECT_EQ(queue.drain(lua.L), 1u);
  const std::string log = err.text();
  EXPECT_EQ(lua.eval("return seen"), "3");
  EXPECT_EQ(player.calls, kStopped);
  EXPECT_TRUE(endsWithLine(log, "movie complete")) << log;

  // Every finished movie calls it again.
  EXPECT_EQ(lua.run("seen = nil"), "");
  finishAndDrain();
  EXPECT_EQ(lua.eval("return seen"), "6");
}

TEST_F(MovieNotice, AFailingCallbackIsLoggedAndThePlayerStillStopped) {
  setCallback("function() error('no popcorn', 0) end");
  const std::string log = finishAndDrain();
  EXPECT_EQ(player.calls, kStopped);
  EXPECT_NE(log.find("[ error ] video completion callback error\n[ error ] no popcorn\n"), std::string::npos) << log;
  EXPECT_TRUE(endsWithLine(log, "movie complete")) << log;
  EXPECT_EQ(lua_gettop(lua.L), 0);
}

TEST_F(MovieNotice, OnlyItsOwnPlayersNoticeReachesARecord) {
  RecordingPlayer other;
  centre.postNotification(MPMoviePlayerPlaybackDidFinishNotification, &other);
  centre.postNotification("SomeOtherNotification", &player);
  CaptureFd err(2);
  queue.drain(lua.L);
  EXPECT_EQ(err.text(), "");
  EXPECT_TRUE(player.calls.empty());
}

// The record goes between the post and the drain: its registration goes
// with it, so the notice reaches nothing (under ASan, no use after free).
TEST_F(MovieNotice, ARecordDestroyedBeforeItsNoticeHearsNothing) {
  setCallback("function() called = true end");
  centre.postNotification(MPMoviePlayerPlaybackDidFinishNotification, &player);
  record.reset();
  EXPECT_EQ(centre.observerCount(), 0u);
  CaptureFd err(2);
  EXPECT_EQ(queue.drain(lua.L), 1u);
  EXPECT_EQ(err.text(), "");
  EXPECT_TRUE(player.calls.empty());
  EXPECT_EQ(lua.eval("return called"), "nil");
}

// A callback that ends the record (the script's owner drops the movie).
TEST_F(MovieNotice, TheCallbackMayEndTheRecord) {
  lua_pushlightuserdata(lua.L, &record);
  lua_pushcclosure(lua.L, [](lua_State* L) {
    static_cast<std::unique_ptr<tavoVideoPlayer>*>(lua_touserdata(L, lua_upvalueindex(1)))->reset();
    return 0;
  }, 1);
  lua_setglobal(lua.L, "endRecord");
  setCallback("function() endRecord() end");
  const std::string log = finishAndDrain();
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(player.calls, kStopped);
  EXPECT_TRUE(endsWithLine(log, "movie complete")) << log;
}

}  // namespace
