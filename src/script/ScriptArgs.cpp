#include "script/ScriptArgs.h"

namespace {
// The mark the binding gave the running C closure (its upvalue 2) and the
// name behind its upvalue 1; null when there is none (C++ code running
// outside any function included).
const void* bindingMark(lua_State* L, const void** named) {
  lua_Debug ar;
  if (!lua_checkstack(L, 2) || !lua_getstack(L, 0, &ar) || !lua_getinfo(L, "f", &ar)) return nullptr;
  const void* mark = nullptr;
  if (lua_iscfunction(L, -1) && lua_getupvalue(L, -1, 2)) {
    mark = lua_islightuserdata(L, -1) ? lua_touserdata(L, -1) : nullptr;
    lua_pop(L, 1);
    if (mark && lua_getupvalue(L, -1, 1)) {
      *named = lua_touserdata(L, -1);
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 1);
  return *named ? mark : nullptr;
}
}  // namespace

void argError(lua_State* L, int narg, const char* msg) {
  if (narg < 0 && narg > LUA_REGISTRYINDEX) narg = lua_gettop(L) + narg + 1;
  const void* named = nullptr;
  const void* mark = bindingMark(L, &named);
  if (mark == &scriptargs_detail::methodMark) {
    const char* name = *static_cast<const char* const*>(named);  // the member entry's first field
    if (narg == 1) luaL_error(L, "calling '%s' on bad self (%s)", name, msg);
    luaL_error(L, "bad argument #%d to '%s' (%s)", narg - 1, name, msg);
  } else if (mark == &scriptargs_detail::constructorMark) {
    luaL_error(L, "bad argument #%d to '%s' (%s)", narg, static_cast<const char*>(named), msg);
  }
  luaL_argerror(L, narg, msg);
  __builtin_unreachable();
}

void typeError(lua_State* L, int narg, const char* expected) {
  argError(L, narg, lua_pushfstring(L, "%s expected, got %s", expected, luaL_typename(L, narg)));
}
