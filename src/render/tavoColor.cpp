#include "render/tavoColor.h"

#include "script/ScriptArgs.h"

const char tavoColor::className[] = "tavoColor";

const ScriptBinding<tavoColor>::MemberEntry tavoColor::methods[] = {
    {"set", &tavoColor::set},
    {"get", &tavoColor::get},
    {nullptr, nullptr},
};

tavoColor::tavoColor(lua_State* L) { read(L, 1); }

int tavoColor::set(lua_State* L) {
  read(L, 2);
  return 0;
}

void tavoColor::read(lua_State* L, int first) {
  // All arguments are read before anything is stored, so a bad one leaves
  // the colour as it was.
  const uint8_t red = colorChannel(checkNumber(L, first));
  const uint8_t green = colorChannel(checkNumber(L, first + 1));
  const uint8_t blue = colorChannel(checkNumber(L, first + 2));
  const uint8_t alpha = colorChannel(optNumber(L, first + 3, 255));
  r = red;
  g = green;
  b = blue;
  a = alpha;
}

int tavoColor::get(lua_State* L) {
  lua_pushnumber(L, r);
  lua_pushnumber(L, g);
  lua_pushnumber(L, b);
  lua_pushnumber(L, a);
  return 4;
}
