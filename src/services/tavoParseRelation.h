#pragma once
#include <lua.hpp>

#include <memory>
#include <string>

#include "platform/BackendObject.h"
#include "script/ScriptBinding.h"

// The relation under a key of a backend object: objects added to it and
// removed from it are written at the owner's next save; its query finds the
// related objects.
class tavoParseRelation {
 public:
  static const char className[];
  static const ScriptBinding<tavoParseRelation>::MemberEntry methods[];

  // A tavoParseObject and the key.
  explicit tavoParseRelation(lua_State* L);

  int addObject(lua_State* L);
  int removeObject(lua_State* L);
  int getQuery(lua_State* L);

 private:
  std::shared_ptr<BackendObject> owner;
  std::string key;
};
