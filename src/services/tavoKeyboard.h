#pragma once
#include <lua.hpp>

#include <memory>

#include "script/ScriptBinding.h"
#include "toolkit/ofxiPhoneKeyboard.h"

// The script's on-screen text field: owns one toolkit field and turns script
// arguments into its calls. Numbers are truncated toward zero; colour
// channels are passed on as given (the field clamps them when it draws).
class tavoKeyboard {
 public:
  static const char className[];
  static const ScriptBinding<tavoKeyboard>::MemberEntry methods[];

  // x, y, width, height, all required: a white field with black text at 26
  // pixels, shown at once.
  explicit tavoKeyboard(lua_State* L);

  int setPosition(lua_State* L);
  int setSize(lua_State* L);
  int setVisible(lua_State* L);
  int setBgColor(lua_State* L);
  int setFontSize(lua_State* L);
  int setFontColor(lua_State* L);
  int setText(lua_State* L);
  int getText(lua_State* L);
  int openKeyboard(lua_State* L);
  int isKeyboardShowing(lua_State* L);
  int updateOrientation(lua_State* L);

  ofxiPhoneKeyboard& field() { return *keyboard; }

 private:
  std::unique_ptr<ofxiPhoneKeyboard> keyboard;
};
