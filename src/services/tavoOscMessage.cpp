/*
 * Exposes an OSC message to scripts by forwarding each method to the ofxOscMessage base. The add
 * methods append arguments in call order, and the get methods read them back by index as numbers
 * or strings.
 */
#include "services/tavoOscMessage.h"

#include "script/ScriptArgs.h"

const char tavoOscMessage::className[] = "tavoOscMessage";

const ScriptBinding<tavoOscMessage>::MemberEntry tavoOscMessage::methods[] = {
    {"setAddress", &tavoOscMessage::setAddress},
    {"addIntArg", &tavoOscMessage::addIntArg},
    {"addFloatArg", &tavoOscMessage::addFloatArg},
    {"addStringArg", &tavoOscMessage::addStringArg},
    {"getAddress", &tavoOscMessage::getAddress},
    {"getNumArgs", &tavoOscMessage::getNumArgs},
    {"getArgTypeName", &tavoOscMessage::getArgTypeName},
    {"getArgAsInt", &tavoOscMessage::getArgAsInt},
    {"getArgAsFloat", &tavoOscMessage::getArgAsFloat},
    {"getArgAsString", &tavoOscMessage::getArgAsString},
    {nullptr, nullptr},
};

tavoOscMessage::tavoOscMessage(lua_State*) {}

// Strings are taken up to their first zero byte.
int tavoOscMessage::setAddress(lua_State* L) {
  ofxOscMessage::setAddress(checkString(L, 2));
  return 0;
}

int tavoOscMessage::addIntArg(lua_State* L) {
  ofxOscMessage::addIntArg(checkInt(L, 2));
  return 0;
}

int tavoOscMessage::addFloatArg(lua_State* L) {
  ofxOscMessage::addFloatArg(checkFloat(L, 2));
  return 0;
}

int tavoOscMessage::addStringArg(lua_State* L) {
  ofxOscMessage::addStringArg(checkString(L, 2));
  return 0;
}

int tavoOscMessage::getAddress(lua_State* L) {
  lua_pushstring(L, ofxOscMessage::getAddress().c_str());
  return 1;
}

int tavoOscMessage::getNumArgs(lua_State* L) {
  lua_pushnumber(L, ofxOscMessage::getNumArgs());
  return 1;
}

int tavoOscMessage::getArgTypeName(lua_State* L) {
  // Indexes are passed to the base unchanged, not shifted from Lua's counting from 1.
  lua_pushstring(L, ofxOscMessage::getArgTypeName(checkInt(L, 2)).c_str());
  return 1;
}

int tavoOscMessage::getArgAsInt(lua_State* L) {
  // The script's getArgAsInt maps to the base's 32-bit getter.
  lua_pushnumber(L, getArgAsInt32(checkInt(L, 2)));
  return 1;
}

int tavoOscMessage::getArgAsFloat(lua_State* L) {
  lua_pushnumber(L, ofxOscMessage::getArgAsFloat(checkInt(L, 2)));
  return 1;
}

int tavoOscMessage::getArgAsString(lua_State* L) {
  const std::string s = ofxOscMessage::getArgAsString(checkInt(L, 2));
  // Pushed with its size, so zero bytes inside a string argument survive, unlike getAddress, which
  // stops at the first one.
  lua_pushlstring(L, s.data(), s.size());
  return 1;
}
