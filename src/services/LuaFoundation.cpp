/*
 * Converts Lua values to FValue and back. luaToFoundation runs a ToFoundation walker, which
 * reports cycles, excess depth, stack exhaustion and the value budget by throwing ConversionError
 * instead of raising a Lua error, so the walker unwinds first. The caller then restores the stack
 * top and raises the message. foundationToLua pushes recursively and checks for stack room at
 * every level.
 */
#include "services/LuaFoundation.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/Utf8.h"
#include "script/ScriptArgs.h"

namespace {

// Depth counts the tables on the current path: 256 nested tables are accepted, and the 257th sees
// a path of 256 and throws.
constexpr int kMaxDepth = 256;
// Tables shared many times over expand into copies; a few levels of that
// would hold the main thread for seconds and take gigabytes.
constexpr long kMaxValues = 1000000;

struct ConversionError {
  const char* message;
};

std::string utf8At(lua_State* L, int idx) {
  const char* s = lua_tostring(L, idx);
  return validUtf8(std::string_view(s, std::strlen(s)));
}

// Converts without raising Lua errors (a failure throws ConversionError and
// leaves the stack for the caller to restore).
class ToFoundation {
 public:
  explicit ToFoundation(lua_State* L) : L(L) {}

  // A value: the one converted, or a table entry's (keys are not counted).
  FValue value(int idx) {
    // Counting comes before converting, so the million-and-first value throws; a table counts once
    // itself, plus once for each entry value.
    if (++values_ > kMaxValues) throw ConversionError{"more than 1000000 values (a table shared many times over?)"};
    return convert(idx);
  }

 private:
  FValue convert(int idx) {
    switch (lua_type(L, idx)) {
      case LUA_TBOOLEAN:
        return FValue::boolean(lua_toboolean(L, idx) != 0);
      case LUA_TNUMBER:
        return FValue::number(lua_tonumber(L, idx));
      case LUA_TSTRING:
        return FValue::string(utf8At(L, idx));
      case LUA_TTABLE:
        return table(idx);
      default:
        return FValue::null();
    }
  }

  FValue table(int idx) {
    // Identity is by pointer and only the current path counts as a cycle, so one table reached
    // from two siblings converts twice.
    const void* self = lua_topointer(L, idx);
    for (const void* t : path_)
      if (t == self) throw ConversionError{"table contains itself"};
    if (path_.size() >= kMaxDepth) throw ConversionError{"tables nested more than 256 deep"};
    if (!lua_checkstack(L, 3)) throw ConversionError{"stack overflow (tables nested too deep)"};
    path_.push_back(self);

    FValue::Array keys, values;
    bool isArray = true;
    double expected = 1.0;
    lua_pushnil(L);
    while (lua_next(L, idx)) {
      const int key = lua_gettop(L) - 1, value = key + 1;
      if (isArray) {
        // Array-ness follows traversal order and expected advances on every entry, so an "n" entry
        // also uses up a position: keys 1, "n", 2 met in that order compare 2 with 3 and make a
        // dictionary.
        const bool position = lua_type(L, key) == LUA_TNUMBER && lua_tonumber(L, key) == expected;
        const bool count = lua_type(L, key) == LUA_TSTRING && std::strcmp(lua_tostring(L, key), "n") == 0 &&
                           lua_type(L, value) == LUA_TNUMBER;
        // Once false, it stays false; later entries are still converted for the dictionary.
        isArray = position || count;
      }
      // Values are converted before keys, and only values go through the budget, so a table used
      // as a key is not counted.
      values.push_back(this->value(value));
      keys.push_back(convert(key));
      // Pops the value and leaves the key for lua_next.
      lua_pop(L, 1);
      expected += 1.0;
    }
    path_.pop_back();
    // An empty table ends here as an empty array.
    if (isArray) return FValue::array(std::move(values));
    FValue dict = FValue::dictionary();
    for (std::size_t i = 0; i < keys.size(); ++i) dict.setPair(std::move(keys[i]), std::move(values[i]));
    return dict;
  }

  lua_State* L;
  std::vector<const void*> path_;  // the tables being walked, outermost first
  long values_ = 0;                // values converted so far
};

void push(lua_State* L, const FValue& v) {
  if (!lua_checkstack(L, 3)) luaL_error(L, "stack overflow (value nested too deep)");
  switch (v.kind()) {
    case FValue::Kind::String:
      lua_pushlstring(L, v.asString().data(), v.asString().size());
      return;
    case FValue::Kind::Number:
    case FValue::Kind::Bool:
      lua_pushnumber(L, v.numberValue());
      return;
    case FValue::Kind::Array: {
      lua_newtable(L);
      for (const auto& e : v.asArray()) {
        push(L, e);
        // Appends at the current length plus one, so an element pushed as nil stores nothing and
        // the next element takes its place.
        lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
      }
      return;
    }
    case FValue::Kind::Dictionary: {
      lua_newtable(L);
      for (const auto& [key, value] : v.asDictionary()) {
        push(L, key);
        // Lua accepts neither nil nor NaN as a table key, so such entries are skipped.
        if (lua_isnil(L, -1) || (lua_type(L, -1) == LUA_TNUMBER && std::isnan(lua_tonumber(L, -1)))) {
          lua_pop(L, 1);  // no key to store it under
          continue;
        }
        push(L, value);
        lua_rawset(L, -3);
      }
      return;
    }
    default:
      lua_pushnil(L);
      return;
  }
}

}  // namespace

FValue luaToFoundation(lua_State* L, int idx) {
  // Makes a relative index absolute so that pushes during the walk do not shift it; pseudo-indices
  // at or below LUA_REGISTRYINDEX stay as they are.
  if (idx < 0 && idx > LUA_REGISTRYINDEX) idx = lua_gettop(L) + idx + 1;
  const int top = lua_gettop(L);
  const char* error = nullptr;
  {
    try {
      return ToFoundation(L).value(idx);
    } catch (const ConversionError& e) {
      error = e.message;
    }
  }
  // Runs after the block has closed, so the walker's vectors are already destroyed when luaL_error
  // leaves the function.
  lua_settop(L, top);
  luaL_error(L, "%s", error);
  // Not reached: luaL_error does not return.
  return FValue();
}

void foundationToLua(lua_State* L, const FValue& value) { push(L, value); }

std::string checkUtf8(lua_State* L, int narg) {
  // The text stops at its first NUL, because strlen sets the length.
  const char* s = checkString(L, narg);
  return validUtf8(std::string_view(s, std::strlen(s)));
}
