/*
 * Holds the built-in startup chunk and runs it once in a state, leaving that state's stack as it
 * found it.
 */
#include "script/BootScript.h"

#include "toolkit/ofLog.h"

// Running it again keeps an existing tavo table but replaces its subtables, argv and every default
// callback.
const char* const kBootScript = R"(tavo = tavo or {}
tavo.path = {}
tavo.arg = {}
tavo.mouse = {}
tavo.touch = {}
tavo.key = {}
argv = {}
function tavo.update(dt) end
function tavo.draw() end
function tavo.exit() end
function tavo.key.pressed(key) print("key pressed") end
function tavo.key.released(key) print("key released") end
function tavo.mouse.moved(x, y) end
function tavo.mouse.dragged(x, y, button) end
function tavo.mouse.pressed(x, y, button) end
function tavo.mouse.released(x, y, button) end
function tavo.touch.down(x, y, id) print("touch down") end
function tavo.touch.moved(x, y, id) end
function tavo.touch.up(x, y, id) print("touch up") end
function tavo.touch.double_tap(x, y, id) end
print("tavo loaded")
)";

bool runBootScript(lua_State* L) {
  const int top = lua_gettop(L);
  if (luaL_loadstring(L, kBootScript) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
    const char* msg = lua_tostring(L, -1);
    ofLogError("Tavo Bootload failed");
    ofLogError(msg ? msg : "");
    // Dropping back to the saved top discards the error message as well as any partial results.
    lua_settop(L, top);
    return false;
  }
  lua_settop(L, top);
  return true;
}
