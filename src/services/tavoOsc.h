#pragma once
#include <lua.hpp>

#include "script/ScriptBinding.h"
#include "toolkit/ofxOscSender.h"

// The scripts' OSC sender: exactly an ofxOscSender.
class tavoOsc : public ofxOscSender {
 public:
  explicit tavoOsc(lua_State* L);
  ~tavoOsc() override;

  // Both push true, or false and the reason.
  int setup(lua_State* L);
  int sendMessage(lua_State* L);

  static const char className[];
  static const ScriptBinding<tavoOsc>::MemberEntry methods[];
};
