/*
 * Records the given thread in the registry, keyed by a private byte's address, and reads it back
 * from any thread of that state.
 */
#include "script/MainThread.h"

namespace {
char mainThreadKey;
}

void rememberMainThread(lua_State* L) {
  lua_pushlightuserdata(L, &mainThreadKey);
  lua_pushthread(L);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

lua_State* mainThread(lua_State* L) {
  lua_pushlightuserdata(L, &mainThreadKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  lua_State* main = lua_tothread(L, -1);
  lua_pop(L, 1);
  return main ? main : L;
}
