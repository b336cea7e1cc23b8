#pragma once
// Lua values to and from the platform's object model (FValue), for analytics
// parameters and backend objects. Both run under whatever lock the caller
// holds and take none.
#include <lua.hpp>

#include <string>

#include "platform/FoundationValue.h"

// The value at idx (a negative index counts from the top), the stack left as
// it was: booleans and numbers as numbers, strings as UTF-8 text up to their
// first NUL (ill-formed bytes become U+FFFD), tables as arrays when every
// entry met in traversal order has the next position as its key (an "n"
// entry with a number value also counts) and as dictionaries otherwise,
// anything else as null. A table that contains itself, tables nested more
// than 256 deep, or more than a million values (a table met twice counts
// twice; keys are not counted) raise a Lua error in the calling method.
FValue luaToFoundation(lua_State* L, int idx);

// Pushes exactly one value: nil for nil; strings; numbers (a boolean number
// as 1 or 0); arrays as lists (an element that becomes nil leaves no hole);
// dictionaries as tables (an entry whose key or value becomes nil is left
// out); null, dates and object references as nil.
void foundationToLua(lua_State* L, const FValue& value);

// Argument narg as UTF-8 text up to its first NUL (the library's argument
// error when it is neither a string nor a number).
std::string checkUtf8(lua_State* L, int narg);
