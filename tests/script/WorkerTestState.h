#pragma once
// A main state for worker tests: standard libraries, the boot script's tavo
// table, the root paths and the tavoAsycCurl class, with the real main-thread
// queue drained by the test as the run loop would. Closing the state at the
// end releases every worker (its state and its thread) as collection does.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "Headless.h"
#include "QueueWait.h"
#include "LuaTestState.h"
#include "Watchdog.h"
#include "platform/Documents.h"
#include "script/BootScript.h"
#include "script/MainThreadQueue.h"
#include "script/ScriptBinding.h"
#include "script/StateSetup.h"
#include "script/tavoAsycCurl.h"

namespace tavotest {

struct WorkerTest : ::testing::Test {
  TempDir docs;
  std::unique_ptr<LuaTestState> lua;
  lua_State* L = nullptr;

  void SetUp() override {
    setDocumentsDirectory(docs.path());
    MainThreadQueue::instance().discard();
    lua = std::make_unique<LuaTestState>();
    L = lua->L;
    CaptureFd quiet(1);
    runBootScript(L);
    setRootPaths(L);
    ScriptBinding<tavoAsycCurl>::Register(L);
    // Functions held by registry references (stored callbacks among them).
    run("function registryFunctions() local n = 0 "
        "for k, v in pairs(debug.getregistry()) do if type(k) == 'number' and type(v) == 'function' then n = n + 1 end end "
        "return n end");
  }
  void TearDown() override {
    lua.reset();
    MainThreadQueue::instance().discard();
  }

  void run(const std::string& code) { ASSERT_EQ(lua->run(code), "") << code; }
  std::string eval(const std::string& expr) { return lua->eval("return " + expr); }
  void setString(const char* global, const std::string& value) {
    lua_pushlstring(L, value.data(), value.size());
    lua_setglobal(L, global);
  }

  // Drains the queue, frame by frame, until the Lua expression is true.
  // False when it is not true within the limit.
  bool drainUntil(const std::string& condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
    return drainQueueUntil(L, condition, [&] { return eval(condition) == "true"; }, limit);
  }

  // Live boxes of the class (the binding's weak box cache).
  int liveWorkers() {
    return std::stoi(eval(
        "(function() local n = 0 for _, v in pairs(debug.getregistry().tavoAsycCurl.userdata or {}) do "
        "if type(v) == 'userdata' then n = n + 1 end end "
        "return n end)()"));
  }
};

}  // namespace tavotest
