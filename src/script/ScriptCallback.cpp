#include "script/ScriptCallback.h"

#include "script/LuaLock.h"
#include "script/MainThread.h"
#include "toolkit/ofLog.h"

bool ScriptCallback::set(lua_State* state, int narg, bool releaseOld) {
  if (!lua_isfunction(state, narg)) return false;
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

bool ScriptCallback::call(const std::function<int(lua_State*)>& pushArgs, const char* errorLine, bool lock,
                          const std::function<void(const std::string&)>& report) const {
  if (!hasCallback || !L) return true;
  Poco::FastMutex* mutex = lock ? luaStateLockInstance() : nullptr;
  if (mutex) mutex->lock();
  const int top = lua_gettop(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, callbackRef);
  int nargs = pushArgs ? pushArgs(L) : 0;
  bool ok = lua_pcall(L, nargs, 0, 0) == 0;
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
  if (mutex) mutex->unlock();
  return ok;
}
