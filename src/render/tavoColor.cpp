#include "render/tavoColor.h"

#include "script/ScriptArgs.h"

const char tavoColor::className[] = "tavoColor";

const ScriptBinding<tavoColor>::MemberEntry tavoColor::methods[] = {
    {"set", &tavoColor::set},
    {"get", &tavoColor::get},
    {nullptr, nullptr},
};

tavoColor::tavoColor(lua_State* L) { set(L); }

int tavoColor::set(lua_State* L) {
  // All arguments are read before anything is stored, so a bad one leaves
  // the colour as it was.
  const uint8_t red = colorChannel(luaL_checknumber(L, 1));
  const uint8_t green = colorChannel(luaL_checknumber(L, 2));
  const uint8_t blue = colorChannel(luaL_checknumber(L, 3));
  const uint8_t alpha = colorChannel(optNumber(L, 4, 255));
  r = red;
  g = green;
  b = blue;
  a = alpha;
  return 0;
}

int tavoColor::get(lua_State* L) {
  lua_pushnumber(L, r);
  lua_pushnumber(L, g);
  lua_pushnumber(L, b);
  lua_pushnumber(L, a);
  return 4;
}
