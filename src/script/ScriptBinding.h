#pragma once
// One template publishes every native class to scripts: a global class table,
// boxes (full userdata holding one pointer) with a shared class metatable, a box
// cache so one native pointer is one Lua value, and collection that releases
// owned objects.
#include <lua.hpp>

#include <cstddef>
#include <cstdio>
#include <exception>
#include <new>
#include <type_traits>
#include <utility>

#include "script/ScriptArgs.h"

template <typename T>
class ScriptBinding {
 public:
  struct MemberEntry {
    const char* name;  // first: argument errors read it through the closure's upvalue
    int (T::*method)(lua_State* L);
  };
  static_assert(std::is_standard_layout_v<MemberEntry> && offsetof(MemberEntry, name) == 0);

  static void Register(lua_State* L) {
    lua_newtable(L);
    const int classTable = lua_gettop(L);
    luaL_newmetatable(L, T::className);  // reused when already registered
    const int mt = lua_gettop(L);

    lua_pushvalue(L, classTable);
    lua_setfield(L, LUA_GLOBALSINDEX, T::className);

    lua_pushvalue(L, classTable);
    lua_setfield(L, mt, "__metatable");
    lua_pushvalue(L, classTable);
    lua_setfield(L, mt, "__index");
    lua_pushvalue(L, classTable);
    lua_setfield(L, mt, "__newindex");
    lua_pushcfunction(L, tostring);
    lua_setfield(L, mt, "__tostring");
    lua_pushcfunction(L, gc);
    lua_setfield(L, mt, "__gc");

    lua_newtable(L);  // the class table's own metatable: calling it constructs
    lua_pushlightuserdata(L, const_cast<char*>(T::className));
    lua_pushlightuserdata(L, &scriptargs_detail::constructorMark);
    lua_pushcclosure(L, new_, 2);
    lua_pushvalue(L, -1);
    lua_setfield(L, classTable, "new");
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, classTable);

    for (const MemberEntry* e = T::methods; e->name; ++e) {
      lua_pushlightuserdata(L, const_cast<MemberEntry*>(e));
      lua_pushlightuserdata(L, &scriptargs_detail::methodMark);
      lua_pushcclosure(L, thunk, 2);
      lua_setfield(L, classTable, e->name);
    }
    lua_pop(L, 2);
  }

  // Constructs a T from the script's arguments (slot 1, the class table or the
  // object or the dot form's first argument, is dropped) and returns its box.
  // The dot form without arguments has no slot 1; removing it would move the
  // stack top below its base.
  static int new_(lua_State* L) {
    if (lua_gettop(L) > 0) lua_remove(L, 1);
    T* obj = guarded(L, T::className, [L] { return new T(L); });
    push(L, obj, true);
    return 1;
  }

  // Every method is a closure of thunk over its member entry. The object
  // stays in slot 1 for the whole call (so the call's slot keeps its box
  // alive while the member runs); the member reads its arguments from slot 2.
  static int thunk(lua_State* L) {
    T* obj = check(L, 1);
    auto* entry = static_cast<const MemberEntry*>(lua_touserdata(L, lua_upvalueindex(1)));
    return guarded(L, entry->name, [&] { return (obj->*(entry->method))(L); });
  }

  // Runs f; a C++ exception leaving it becomes a Lua error naming the method
  // or class and the reason. Only std::exception is caught: Lua errors unwind
  // as C++ exceptions of their own kind and pass through, and the Lua error
  // is raised after the try block has ended.
  template <typename F>
  static auto guarded(lua_State* L, const char* name, F&& f) -> decltype(f()) {
    char reason[256];
    try {
      return f();
    } catch (const std::bad_alloc&) {
      std::snprintf(reason, sizeof reason, "not enough memory");
    } catch (const std::exception& e) {
      std::snprintf(reason, sizeof reason, "%s", e.what());
    }
    luaL_error(L, "error in '%s' (%s)", name, reason);
    __builtin_unreachable();
  }

  // The argument as an object of this class, else the argument error. A box
  // whose object was already released (reached again from a finalizer in the
  // same collection) is refused too.
  static T* check(lua_State* L, int narg) {
    auto* box = static_cast<T**>(luaL_testudata(L, narg, T::className));
    if (!box) typeError(L, narg, T::className);
    if (!*box) argError(L, narg, lua_pushfstring(L, "%s already released", T::className));
    return *box;
  }

  // Pushes the object's box (the live one if there is one). A new box owns the
  // object when collect is true; returns the box's stack index, 0 for nil.
  static int push(lua_State* L, T* obj, bool collect = false) {
    if (!obj) {
      lua_pushnil(L);
      return 0;
    }
    luaL_getmetatable(L, T::className);
    if (lua_isnil(L, -1)) luaL_error(L, "%s missing metatable", T::className);
    const int mt = lua_gettop(L);
    weakSubtable(L, mt, "userdata", "v");
    T** payload = static_cast<T**>(cachedBox(L, obj, sizeof(T*)));
    if (payload) {
      *payload = obj;
      lua_pushvalue(L, mt);
      lua_setmetatable(L, -2);
      if (!collect) {
        lua_checkstack(L, 3);
        weakSubtable(L, mt, "do not trash", "k");
        lua_pushvalue(L, -2);
        lua_pushboolean(L, 1);
        lua_settable(L, -3);
        lua_pop(L, 1);
      }
    }
    lua_replace(L, mt);
    lua_settop(L, mt);
    return mt;
  }

  // Makes a T from the arguments and pushes a new box that owns it: objects
  // native code hands to scripts (a find's results, a relation's query).
  template <typename... Args>
  static int pushNew(lua_State* L, Args&&... args) {
    return push(L, new T(std::forward<Args>(args)...), true);
  }

  // Also reachable by scripts (debug.getmetatable): only a box of this class
  // is released, anything else is an argument error.
  static int gc(lua_State* L) {
    T** box = static_cast<T**>(luaL_checkudata(L, 1, T::className));
    if (luaL_getmetafield(L, 1, "do not trash")) {
      lua_pushvalue(L, 1);
      lua_gettable(L, -2);
      if (!lua_isnil(L, -1)) return 0;
    }
    T* obj = *box;
    *box = nullptr;  // nothing can reach the released object through the box
    if (obj) delete obj;
    return 0;
  }

  static int tostring(lua_State* L) {
    char buff[32];
    T** box = static_cast<T**>(lua_touserdata(L, 1));
    std::snprintf(buff, sizeof buff, "%p", box ? static_cast<void*>(*box) : nullptr);
    lua_pushfstring(L, "%s (%s)", T::className, buff);
    return 1;
  }

  // Leaves the weak table `name` of table tindex on the stack, creating it as
  // its own metatable with the given mode when missing.
  static void weakSubtable(lua_State* L, int tindex, const char* name, const char* mode) {
    lua_getfield(L, tindex, name);
    if (!lua_isnil(L, -1)) return;
    lua_pop(L, 1);
    lua_checkstack(L, 3);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setmetatable(L, -2);
    lua_pushstring(L, mode);
    lua_setfield(L, -2, "__mode");
    lua_pushvalue(L, -1);
    lua_setfield(L, tindex, name);
  }

  // With the box cache on top: leaves the key's box, or a new userdata of sz
  // bytes stored under the key; returns the new payload, null for a cached box.
  static void* cachedBox(lua_State* L, void* key, std::size_t sz) {
    lua_pushlightuserdata(L, key);
    lua_gettable(L, -2);
    if (!lua_isnil(L, -1)) return nullptr;
    lua_pop(L, 1);
    lua_checkstack(L, 3);
    void* payload = lua_newuserdata(L, sz);
    lua_pushlightuserdata(L, key);
    lua_pushvalue(L, -2);
    lua_settable(L, -4);
    return payload;
  }
};
