#pragma once
#include <lua.hpp>

#include <cstddef>

class TiXmlNode;

// XML files and strings into nested Lua tables: name, attr, the element and
// text children at 1..n, and n.
int LuaXML_ParseFile(lua_State* L);
int LuaXML_ParseString(lua_State* L);

// Fills the table on the top of the stack from node and its subtree.
void LuaXML_ParseNode(lua_State* L, TiXmlNode* node);

// An element with more attributes than this is where the parse stops (as at
// any malformed markup): the parser checks each new attribute against all the
// earlier ones, so tens of thousands on one element would stall the game for
// minutes. Real documents have a handful.
constexpr int kLuaXMLMaxAttributes = 256;

// The deepest nesting LuaXML_ParseNode can convert from a function whose Lua
// stack holds `stackTop` values: one slot per level, five more at the deepest,
// within what a C function may use (LUAI_MAXCSTACK). Deeper documents are
// refused before they are parsed, with the conversion's own error.
constexpr int luaXMLDepthLimit(int stackTop) { return LUAI_MAXCSTACK - stackTop - 1 - 5; }
// The deepest document a script's own call (its one argument on the stack)
// can convert, where the thread's C stack allows it.
constexpr int kLuaXMLMaxDepth = luaXMLDepthLimit(1);

// C stack the parser, the conversion and the freeing of the tree take per
// level of nesting, at most: about 224 bytes were measured (1.8 MB at the Lua
// stack's limit of some 7,990 levels; the same in sanitizer builds, where the
// uninstrumented parser dominates); this keeps more than twice that. A
// thread parsing a document of depth d needs d * kLuaXMLStackPerLevel bytes of
// stack, plus 256 KB kept for the rest, beyond what it already uses;
// documents deeper than the calling thread's stack can take are refused like
// those too deep for the Lua stack.
constexpr std::size_t kLuaXMLStackPerLevel = 512;
