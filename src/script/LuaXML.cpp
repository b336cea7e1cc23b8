#include "script/LuaXML.h"

// Filled in with the XML-to-table functions.
int LuaXML_ParseFile(lua_State*) { return 0; }
int LuaXML_ParseString(lua_State*) { return 0; }
