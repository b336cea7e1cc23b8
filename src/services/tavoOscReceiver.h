#pragma once
#include <lua.hpp>

#include "script/ScriptBinding.h"
#include "toolkit/ofxOscReceiver.h"

// The scripts' OSC receiver: exactly an ofxOscReceiver, polled by the script.
class tavoOscReceiver : public ofxOscReceiver {
 public:
  explicit tavoOscReceiver(lua_State* L);

  int setup(lua_State* L);  // true, or false and the reason
  int hasWaitingMessages(lua_State* L);
  int getNextMessage(lua_State* L);

  static const char className[];
  static const ScriptBinding<tavoOscReceiver>::MemberEntry methods[];
};
