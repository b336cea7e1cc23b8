/*
 * Tests the holder of a stored script callback. A native setter registered as setcb stores
 * whatever Lua passes it, and call runs the stored function with the arguments an optional pusher
 * supplies, under the shared Lua state lock. Failures are reported as two error-level lines on
 * standard error: the given message first, then the Lua error text. The setter reaches its holder
 * through the file-level pointer, so each test points that at its own ScriptCallback before it
 * runs any Lua.
 */
#include <gtest/gtest.h>

#include "Headless.h"
#include "LuaTestState.h"
#include "script/LuaLock.h"
#include "script/ScriptCallback.h"

using tavotest::CaptureFd;
using tavotest::LuaTestState;

namespace {
// A plain C function cannot capture a test's local object, so setCallback writes through this
// pointer instead.
ScriptCallback* current = nullptr;

int setCallback(lua_State* L) {
  // Index 1 is the value Lua passed to setcb; a non-function leaves the earlier callback in place,
  // as the first test checks.
  current->set(L, 1, true);
  return 0;
}
}  // namespace

TEST(ScriptCallback, StoresOnlyFunctionsAndCallsUnderTheLock) {
  LuaTestState lua;
  ScriptCallback cb;
  current = &cb;
  lua_register(lua.L, "setcb", setCallback);
  ASSERT_EQ(lua.run("setcb(5)"), "");
  EXPECT_FALSE(cb.hasCallback);
  // With nothing stored, call reports success without running anything, so the message is never
  // printed.
  EXPECT_TRUE(cb.call(nullptr, "never"));  // nothing to call

  ASSERT_EQ(lua.run("setcb(function(a, b) got = a + b; locked = try_lock() end)"), "");
  ASSERT_TRUE(cb.hasCallback);
  ASSERT_EQ(lua.run("setcb('not a function')"), "");  // keeps the earlier one
  // tryLock fails while another holder has the lock, so `locked` ends up true only if call held
  // the lock when the callback ran.
  lua_register(lua.L, "try_lock", [](lua_State* L) {
    bool free = luaStateLockInstance()->tryLock();
    if (free) luaStateLockInstance()->unlock();
    lua_pushboolean(L, !free);
    return 1;
  });
  EXPECT_TRUE(cb.call([](lua_State* L) {
    lua_pushnumber(L, 2);
    lua_pushnumber(L, 3);
    return 2;
  }, "sum callback error"));
  EXPECT_EQ(lua.eval("return got"), "5");
  EXPECT_EQ(lua.eval("return locked"), "true");

  ASSERT_EQ(lua.run("setcb(function() error('bad', 0) end)"), "");
  // Only standard error is captured, and only for the failing call, so the two-line report can be
  // matched exactly.
  CaptureFd err(2);
  EXPECT_FALSE(cb.call(nullptr, "sum callback error"));
  EXPECT_EQ(err.text(), "[ error ] sum callback error\n[ error ] bad\n");
  cb.release();
}

// Set from inside a coroutine that is gone when the callback fires.
TEST(ScriptCallback, SetFromACollectedCoroutine) {
  LuaTestState lua;
  ScriptCallback cb;
  current = &cb;
  lua_register(lua.L, "setcb", setCallback);
  ASSERT_EQ(lua.run("local co = coroutine.create(function() setcb(function() fired = true end) coroutine.yield() end)"
                    " coroutine.resume(co)"),
            "");
  // Two collections give the finished coroutine's thread time to be reclaimed; the stored function
  // must still run on the main state afterwards.
  lua.collect();
  lua.collect();
  EXPECT_TRUE(cb.call(nullptr, "callback error", false));
  EXPECT_EQ(lua.eval("return fired"), "true");
  cb.release();
}

// Pushing the arguments can raise too; that is the callback's failure, and the lock is free after it.
TEST(ScriptCallback, ArgumentErrorsAreReportedAndLeaveTheLockFree) {
  LuaTestState lua;
  ScriptCallback cb;
  current = &cb;
  lua_register(lua.L, "setcb", setCallback);
  ASSERT_EQ(lua.run("setcb(function() ran = true end)"), "");
  CaptureFd err(2);
  EXPECT_FALSE(cb.call([](lua_State* L) -> int { return luaL_error(L, "no arguments today"); }, "cb error"));
  EXPECT_NE(err.text().find("[ error ] cb error\n[ error ] no arguments today"), std::string::npos);
  EXPECT_EQ(lua.eval("return ran"), "nil");
  ASSERT_TRUE(luaStateLockInstance()->tryLock());
  luaStateLockInstance()->unlock();
  cb.release();
}
