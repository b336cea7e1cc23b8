#pragma once
// Set-up steps shared by the main Lua state and the background workers' states.
#include <lua.hpp>

// Opens Debian's lua-curl (the module "curl") and publishes what it returns
// as the global cURL. Leaves the stack as it was; false when opening failed.
bool openCurlModule(lua_State* L);

// Sets tavo.bundle_root (the data folder) and tavo.doc_root (the documents
// folder) as plain strings, never spliced into Lua source. A failure (no
// indexable tavo) is written to standard output and leaves the field unset.
void setRootPaths(lua_State* L);
