#pragma once
// A native object that points to another script object holds a ScriptRef: it
// keeps that object's box alive (a registry reference) until the holder lets
// go, so a script dropping its own reference never leaves a dangling pointer.
#include <lua.hpp>

#include <utility>

#include "script/MainThread.h"
#include "script/ScriptBinding.h"

template <typename T>
class ScriptRef {
 public:
  ScriptRef() = default;
  ~ScriptRef() { reset(); }
  ScriptRef(const ScriptRef&) = delete;
  ScriptRef& operator=(const ScriptRef&) = delete;
  ScriptRef(ScriptRef&& o) noexcept { *this = std::move(o); }
  ScriptRef& operator=(ScriptRef&& o) noexcept {
    if (this != &o) {
      reset();
      std::swap(L_, o.L_);
      std::swap(ref_, o.ref_);
      std::swap(obj_, o.obj_);
    }
    return *this;
  }

  // Checks argument narg as a T (the library's argument error otherwise) and
  // holds its box. Returns the object.
  T* set(lua_State* L, int narg) {
    T* obj = ScriptBinding<T>::check(L, narg);
    lua_pushvalue(L, narg);
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    reset();
    L_ = mainThread(L);  // a coroutine may be gone when the reference is given back
    ref_ = ref;
    obj_ = obj;
    return obj;
  }

  // Lets go of the box; the object may be collected from now on.
  void reset() {
    if (L_) luaL_unref(L_, LUA_REGISTRYINDEX, ref_);
    L_ = nullptr;
    ref_ = LUA_NOREF;
    obj_ = nullptr;
  }

  T* get() const { return obj_; }
  T* operator->() const { return obj_; }
  explicit operator bool() const { return obj_ != nullptr; }
  // Pushes the held box (nil when empty).
  void pushBox(lua_State* L) const {
    if (ref_ == LUA_NOREF)
      lua_pushnil(L);
    else
      lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
  }

 private:
  lua_State* L_ = nullptr;
  int ref_ = LUA_NOREF;
  T* obj_ = nullptr;
};
