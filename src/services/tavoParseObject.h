#pragma once
#include <lua.hpp>

#include <memory>

#include "platform/BackendObject.h"
#include "script/ScriptBinding.h"

// One object of the backend: scripts set keys to numbers, strings, booleans
// and other objects, read them back, increment counters, and save or delete
// it. A save's callback travels with that save, so every save reports to the
// callback it was given, also after the box is gone.
class tavoParseObject {
 public:
  static const char className[];
  static const ScriptBinding<tavoParseObject>::MemberEntry methods[];

  // The backend class name (required).
  explicit tavoParseObject(lua_State* L);
  // An object the backend handed over (a find's result).
  explicit tavoParseObject(std::shared_ptr<BackendObject> o);

  int setObject(lua_State* L);
  int setObjectWithClassAndId(lua_State* L);
  int save(lua_State* L);
  int getObject(lua_State* L);
  int allKeys(lua_State* L);
  int setParseObject(lua_State* L);
  int incrementKey(lua_State* L);
  int getId(lua_State* L);
  int deleteEventually(lua_State* L);
  int saveEventually(lua_State* L);

  const std::shared_ptr<BackendObject>& backendObject() const { return object; }

 private:
  std::shared_ptr<BackendObject> object;
};
