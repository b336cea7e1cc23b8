#pragma once
// One template publishes every native class to scripts: a global class table,
// boxes (full userdata holding one pointer) with a shared class metatable, a box
// cache so one native pointer is one Lua value, and collection that releases
// owned objects.
#include <lua.hpp>

#include <cstddef>
#include <cstdio>
#include <utility>

namespace scriptbinding_detail {
inline char pinThreadKey;

// Lets go of the pins above mark when the call ends, by return or by a Lua
// error unwinding through it.
struct Unpin {
  lua_State* pins;
  int mark;
  ~Unpin() { lua_settop(pins, mark); }
};
}  // namespace scriptbinding_detail

template <typename T>
class ScriptBinding {
 public:
  struct MemberEntry {
    const char* name;
    int (T::*method)(lua_State* L);
  };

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
    lua_pushcfunction(L, new_);
    lua_pushvalue(L, -1);
    lua_setfield(L, classTable, "new");
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, classTable);

    pushPinThread(L);
    const int pins = lua_gettop(L);
    for (const MemberEntry* e = T::methods; e->name; ++e) {
      lua_pushlightuserdata(L, const_cast<MemberEntry*>(e));
      lua_pushvalue(L, pins);
      lua_pushcclosure(L, thunk, 2);
      lua_setfield(L, classTable, e->name);
    }
    lua_pop(L, 3);
  }

  // Constructs a T from the script's arguments (slot 1, the class table or the
  // object or the dot form's first argument, is dropped) and returns its box.
  // The dot form without arguments has no slot 1; removing it would move the
  // stack top below its base.
  static int new_(lua_State* L) {
    if (lua_gettop(L) > 0) lua_remove(L, 1);
    T* obj = new T(L);
    push(L, obj, true);
    return 1;
  }

  // Every method is a closure of thunk over its member entry (upvalue 1) and
  // the state's pin thread (upvalue 2): a coroutine that is never run, whose
  // stack holds the boxes of the method calls in progress, innermost on top.
  static int thunk(lua_State* L) {
    T* obj = check(L, 1);
    // The call slot may hold the only reference to the box, and the member may
    // allocate (and so collect): the box stays pinned while the member runs,
    // and is let go when it returns or a Lua error unwinds through it.
    lua_State* pins = lua_tothread(L, lua_upvalueindex(2));
    const scriptbinding_detail::Unpin unpin{pins, lua_gettop(pins)};
    if (unpin.mark >= LUA_MINSTACK - 1) lua_checkstack(pins, 1);  // a new thread has that much room
    lua_pushvalue(L, 1);
    lua_xmove(L, pins, 1);
    lua_remove(L, 1);
    auto* entry = static_cast<const MemberEntry*>(lua_touserdata(L, lua_upvalueindex(1)));
    return (obj->*(entry->method))(L);
  }

  // The state's pin thread on top of the stack, made on first use.
  static void pushPinThread(lua_State* L) {
    lua_pushlightuserdata(L, &scriptbinding_detail::pinThreadKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_isthread(L, -1)) return;
    lua_pop(L, 1);
    lua_newthread(L);
    lua_pushlightuserdata(L, &scriptbinding_detail::pinThreadKey);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }

  // The argument as an object of this class, else the library's argument error.
  // A box whose object was already released (reached again from a finalizer
  // in the same collection) is refused too.
  static T* check(lua_State* L, int narg) {
    T* obj = *static_cast<T**>(luaL_checkudata(L, narg, T::className));
    if (!obj) luaL_argerror(L, narg, lua_pushfstring(L, "%s already released", T::className));
    return obj;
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
