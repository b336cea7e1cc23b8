#pragma once
#include <lua.hpp>

#include "script/ScriptBinding.h"

// Named usage events with optional parameters, through the analytics client.
// Holds nothing.
class tavoAnalytics {
 public:
  static const char className[];
  static const ScriptBinding<tavoAnalytics>::MemberEntry methods[];

  explicit tavoAnalytics(lua_State* L);

  // name[, parameters table]
  int logEvent(lua_State* L);
};
