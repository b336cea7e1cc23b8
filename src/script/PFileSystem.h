#pragma once
#include <lua.hpp>

#include "script/ScriptBinding.h"

// Scripts' view of the virtual file system: reads search the whole search path
// (documents folder, pack folders, zip archives); rm and mkDir act on the
// write directory only. Holds no state of its own.
class PFileSystem {
 public:
  static const char className[];
  static const ScriptBinding<PFileSystem>::MemberEntry methods[];

  explicit PFileSystem(lua_State* L);

  int enumerate(lua_State* L);
  int isDirectory(lua_State* L);
  int rm(lua_State* L);
  int mkDir(lua_State* L);
  int exists(lua_State* L);
  int dofile(lua_State* L);
  int getString(lua_State* L);
};
