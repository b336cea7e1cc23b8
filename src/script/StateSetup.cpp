/*
 * Runs each set-up step inside a protected call, so a Lua error leaves the state usable. The curl
 * module opens through lua_cpcall, and each tavo field is set through a pushed C function that
 * gets its name and value.
 */
#include "script/StateSetup.h"

#include <cstdio>
#include <string>

#include "platform/Documents.h"
#include "toolkit/ofUtils.h"

extern "C" {
#include <lua-curl.h>
}

namespace {
int openCurlProtected(lua_State* L) {
  lua_pushcfunction(L, luaopen_curl);
  lua_call(L, 0, 1);
  lua_setfield(L, LUA_GLOBALSINDEX, "cURL");
  return 0;
}

// tavo[field] = value, inside a protected call.
int setRootFieldProtected(lua_State* L) {
  lua_getfield(L, LUA_GLOBALSINDEX, "tavo");
  lua_pushvalue(L, 2);
  // Index 1 holds the field name, index 2 the value and index 3 tavo. If tavo is nil, this store
  // raises an error that the pcall in setRootField catches.
  lua_setfield(L, -2, lua_tostring(L, 1));
  return 0;
}

void setRootField(lua_State* L, const char* field, const std::string& value) {
  const int top = lua_gettop(L);
  lua_pushcfunction(L, setRootFieldProtected);
  lua_pushstring(L, field);
  lua_pushlstring(L, value.data(), value.size());
  if (lua_pcall(L, 2, 0, 0) != 0) {
    const char* msg = lua_tostring(L, -1);
    std::puts(msg ? msg : "");
    std::fflush(stdout);
  }
  lua_settop(L, top);
}
}  // namespace

bool openCurlModule(lua_State* L) {
  const int top = lua_gettop(L);
  const bool ok = lua_cpcall(L, openCurlProtected, nullptr) == 0;
  lua_settop(L, top);
  return ok;
}

void setRootPaths(lua_State* L) {
  setRootField(L, "bundle_root", ofToDataPath(""));
  setRootField(L, "doc_root", documentsPathWithSlash());
}
