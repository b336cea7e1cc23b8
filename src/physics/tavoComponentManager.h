#pragma once
#include <lua.hpp>

#include "script/ScriptBinding.h"

// The scripts' handle on the one ComponentList. Only worlds (TavoBox2d) go in;
// the list keeps each listed world alive.
class tavoComponentManager {
 public:
  explicit tavoComponentManager(lua_State* L);

  int addComponent(lua_State* L);
  int removeComponent(lua_State* L);
  int addAtStart(lua_State* L);

  static const char className[];
  static const ScriptBinding<tavoComponentManager>::MemberEntry methods[];
};
