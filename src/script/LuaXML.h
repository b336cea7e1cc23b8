#pragma once
#include <lua.hpp>

class TiXmlNode;

// XML files and strings into nested Lua tables: name, attr, the element and
// text children at 1..n, and n.
int LuaXML_ParseFile(lua_State* L);
int LuaXML_ParseString(lua_State* L);

// Fills the table on the top of the stack from node and its subtree.
void LuaXML_ParseNode(lua_State* L, TiXmlNode* node);

// Documents nested deeper than this are refused before they are parsed: the
// parser recurses once per level and would overflow the C stack. Far above
// any real file.
constexpr int kLuaXMLMaxDepth = 256;
