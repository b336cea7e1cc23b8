/*
 * Declares the script-facing OSC message: an ofxOscMessage subclass whose methods read their
 * arguments from the Lua stack and call the base.
 */
#pragma once
#include <lua.hpp>

#include "script/ScriptBinding.h"
#include "toolkit/ofxOscMessage.h"

// The scripts' OSC message: exactly an ofxOscMessage.
class tavoOscMessage : public ofxOscMessage {
 public:
  explicit tavoOscMessage(lua_State* L);

  int setAddress(lua_State* L);
  int addIntArg(lua_State* L);
  int addFloatArg(lua_State* L);
  int addStringArg(lua_State* L);
  int getAddress(lua_State* L);
  int getNumArgs(lua_State* L);
  int getArgTypeName(lua_State* L);
  int getArgAsInt(lua_State* L);
  int getArgAsFloat(lua_State* L);
  int getArgAsString(lua_State* L);

  static const char className[];
  static const ScriptBinding<tavoOscMessage>::MemberEntry methods[];
};
