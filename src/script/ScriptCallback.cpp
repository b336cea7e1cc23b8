/*
 * Holds a Lua function as a registry reference taken in the state's main thread, and calls it
 * later in protected mode. call looks the function up and pushes its arguments through
 * protectedCall inside lua_cpcall, so errors raised while pushing are caught too.
 * callWithRegistryValues pushes registry entries itself and then uses lua_pcall. Both may take the
 * shared state lock, mark the call interruptible, report a failure and restore the stack to its
 * earlier top.
 */
#include "script/ScriptCallback.h"

#include <optional>

#include "script/LuaLock.h"
#include "script/MainThread.h"
#include "script/ScriptInterrupt.h"
#include "toolkit/ofLog.h"

bool ScriptCallback::set(lua_State* state, int narg, bool releaseOld) {
  if (!lua_isfunction(state, narg)) return false;
  // This runs before L is replaced, so the old reference goes back to the state that issued it.
  if (releaseOld) release();
  lua_pushvalue(state, narg);
  callbackRef = luaL_ref(state, LUA_REGISTRYINDEX);
  hasCallback = true;
  L = mainThread(state);  // never call into a coroutine that set it
  return true;
}

void ScriptCallback::release() {
  if (hasCallback && L) luaL_unref(L, LUA_REGISTRYINDEX, callbackRef);
  callbackRef = LUA_NOREF;
  hasCallback = false;
}

namespace {
struct CallContext {
  int ref;
  const std::function<int(lua_State*)>* pushArgs;
};

// Everything that can raise a Lua error (pushing the arguments included)
// runs inside the protected call.
int protectedCall(lua_State* L) {
  auto* ctx = static_cast<CallContext*>(lua_touserdata(L, 1));
  // Dropping the context userdata puts the function at index 1, with the pushed arguments after
  // it.
  lua_settop(L, 0);
  lua_rawgeti(L, LUA_REGISTRYINDEX, ctx->ref);
  // A null or empty pushArgs calls the function with no arguments.
  const int nargs = (ctx->pushArgs && *ctx->pushArgs) ? (*ctx->pushArgs)(L) : 0;
  lua_call(L, nargs, 0);
  return 0;
}
}  // namespace

bool ScriptCallback::call(const std::function<int(lua_State*)>& pushArgs, const char* errorLine, bool lock,
                          const std::function<void(const std::string&)>& report) const {
  if (!hasCallback || !L) return true;
  std::optional<Poco::FastMutex::ScopedLock> guard;
  if (lock) guard.emplace(*luaStateLockInstance());
  const int top = lua_gettop(L);
  CallContext ctx{callbackRef, &pushArgs};
  bool ok;
  {
    InterruptibleScript interruptible(L);
    ok = lua_cpcall(L, protectedCall, &ctx) == 0;
  }
  if (!ok) {
    const char* msg = lua_tostring(L, -1);
    std::string text = msg ? msg : "(error object is not a string)";
    if (report) {
      report(text);
    } else {
      ofLogError(errorLine);
      ofLogError(text);
    }
  }
  lua_settop(L, top);
  return ok;
}

bool ScriptCallback::callWithRegistryValues(std::initializer_list<int> refs, const char* errorLine,
                                            bool lock) const {
  if (!hasCallback || !L) return true;
  std::optional<Poco::FastMutex::ScopedLock> guard;
  if (lock) guard.emplace(*luaStateLockInstance());
  const int top = lua_gettop(L);
  // One slot is for the function and one for each reference: three references need four slots.
  bool ok = lua_checkstack(L, int(refs.size()) + 1) != 0;
  if (ok) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, callbackRef);
    for (int ref : refs) {
      if (ref > 0)
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
      else
        lua_pushnil(L);
    }
    // The interruptible mark lasts to the end of this block, so it also covers the error logging.
    InterruptibleScript interruptible(L);
    ok = lua_pcall(L, int(refs.size()), 0, 0) == 0;
    if (!ok) {
      const char* msg = lua_tostring(L, -1);
      ofLogError(errorLine);
      ofLogError(msg ? msg : "(error object is not a string)");
    }
  } else {
    ofLogError(errorLine);
    ofLogError("stack overflow");
  }
  lua_settop(L, top);
  return ok;
}
