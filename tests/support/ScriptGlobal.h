#pragma once
// Reaching a script object from C++ in tests, by the global that holds it.
#include <lua.hpp>

#include "script/ScriptBinding.h"

namespace tavotest {

// The object of class T in the global `name`; a Lua error when it holds none.
template <typename T>
T* scriptGlobal(lua_State* L, const char* name) {
  lua_getfield(L, LUA_GLOBALSINDEX, name);
  T* obj = ScriptBinding<T>::check(L, -1);
  lua_pop(L, 1);
  return obj;
}

}  // namespace tavotest
