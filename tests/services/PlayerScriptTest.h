#pragma once
// A main state with the player classes, a fresh documents folder and player,
// and the real main-thread queue drained by the test as the run loop would.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "Headless.h"
#include "LuaTestState.h"
#include "QueueWait.h"
#include "Watchdog.h"
#include "platform/Documents.h"
#include "platform/PlayerService.h"
#include "platform/Screens.h"
#include "script/LuaLock.h"
#include "script/MainThreadQueue.h"
#include "script/ScriptBinding.h"
#include "services/tavoGK.h"
#include "services/tavoGKMatch.h"

namespace tavotest {

struct PlayerScriptTest : ::testing::Test {
  static constexpr const char* kSettings[] = {"TAVO_PLAYER_ALIAS",   "TAVO_PLAYER_SIGNIN", "TAVO_PLAYER_ID_SALT",
                                              "TAVO_PLAYER_FRIENDS", "TAVO_MATCH_ADDRESS", "TAVO_MATCH_TIMEOUT"};
  TempDir docs;
  std::unique_ptr<LuaTestState> lua;
  lua_State* L = nullptr;

  void SetUp() override {
    for (const char* s : kSettings) unsetenv(s);
    setDocumentsDirectory(docs.path());
    PlayerService::instance().resetForTesting();
    MainThreadQueue::instance().discard();
    screens::clearForTesting();
    lua = std::make_unique<LuaTestState>();
    L = lua->L;
    ScriptBinding<tavoGK>::Register(L);
    ScriptBinding<tavoGKMatch>::Register(L);
    lua_register(L, "lockHeld", [](lua_State* S) {
      Poco::FastMutex* lock = luaStateLockInstance();
      const bool held = !lock->tryLock();
      if (!held) lock->unlock();
      lua_pushboolean(S, held);
      return 1;
    });
  }
  void TearDown() override {
    lua.reset();  // collects every object: searches end, connections close
    PlayerService::instance().resetForTesting();
    MainThreadQueue::instance().discard();
    screens::clearForTesting();
    for (const char* s : kSettings) unsetenv(s);
  }

  void run(const std::string& code) { ASSERT_EQ(lua->run(code), "") << code; }
  std::string eval(const std::string& expr) { return lua->eval("return " + expr); }
  // Runs the code as a script method's caller does: with luaStateLock held.
  std::string runLocked(const std::string& code) {
    Watchdog dog("locked: " + code, std::chrono::seconds(30));
    Poco::FastMutex::ScopedLock lock(*luaStateLockInstance());
    return lua->run(code);
  }

  // Drains the queue, frame by frame, until the Lua expression is true.
  bool drainUntil(const std::string& condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
    return drainQueueUntil(L, condition, [&] { return eval(condition) == "true"; }, limit);
  }
  // Lets everything under way finish and be delivered (service jobs, then the queue).
  void settle() {
    PlayerService::instance().flushForTesting();
    MainThreadQueue::instance().drain(L);
  }

  // Signs in (alias as given) and waits for the completion.
  void signIn(const std::string& alias = "Tester") {
    setenv("TAVO_PLAYER_ALIAS", alias.c_str(), 1);
    // Kept in a global: a collected object's stored callback goes with it.
    run("signInGK = tavoGK() signedIn = false signInGK:connect(function() signedIn = true end)");
    ASSERT_TRUE(drainUntil("signedIn"));
  }
};

}  // namespace tavotest
