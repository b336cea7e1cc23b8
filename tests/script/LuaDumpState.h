#pragma once
// A bare Lua state for driving script functions and classes without a window,
// and a deterministic text form of Lua values for comparing results.
#include <lua.hpp>

#include <string>

#include "LuaChunk.h"
#include "script/MainThread.h"

namespace tavotest {

class LuaDumpState {
 public:
  LuaDumpState() {
    L = luaL_newstate();
    rememberMainThread(L);
    luaL_openlibs(L);
    // dump(v): strings quoted (control bytes, quotes and backslashes as \ddd),
    // tables with their integer keys in order, then the other keys sorted.
    const char* dumper = R"(
      local function q(s)
        return '"' .. (s:gsub('[%c"\\]', function(c) return string.format('\\%d', c:byte()) end)) .. '"'
      end
      local function dump(v)
        local t = type(v)
        if t == 'string' then return q(v) end
        if t == 'number' then return string.format('%.14g', v) end
        if t ~= 'table' then return tostring(v) end
        local ints, names = {}, {}
        for k in pairs(v) do
          if type(k) == 'number' then ints[#ints + 1] = k else names[#names + 1] = tostring(k) end
        end
        table.sort(ints)
        table.sort(names)
        local parts = {}
        for _, k in ipairs(ints) do parts[#parts + 1] = string.format('%.14g', k) .. '=' .. dump(v[k]) end
        for _, k in ipairs(names) do parts[#parts + 1] = k .. '=' .. dump(v[k]) end
        return '{' .. table.concat(parts, ',') .. '}'
      end
      __dump = dump
    )";
    luaL_dostring(L, dumper);
  }
  ~LuaDumpState() { lua_close(L); }
  LuaDumpState(const LuaDumpState&) = delete;
  LuaDumpState& operator=(const LuaDumpState&) = delete;

  // Runs the chunk; its results in dump form joined by ", ", "(none)" for no
  // results, or "error: " and the message.
  std::string run(const std::string& code) {
    const int top = lua_gettop(L);
    const std::string err = tavotest::runChunk(L, code, LUA_MULTRET, tavotest::kCodeAsName);
    if (!err.empty()) return "error: " + err;
    std::string out;
    const int n = lua_gettop(L) - top;
    for (int i = 1; i <= n; ++i) {
      lua_getglobal(L, "__dump");
      lua_pushvalue(L, top + i);
      lua_call(L, 1, 1);
      if (i > 1) out += ", ";
      out += lua_tostring(L, -1);
      lua_pop(L, 1);
    }
    lua_settop(L, top);
    return n ? out : "(none)";
  }

  lua_State* L;
};

}  // namespace tavotest
