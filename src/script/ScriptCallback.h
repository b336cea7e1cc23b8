#pragma once
// A Lua function a native object keeps to call later: a registry reference,
// whether one is set, and the state it lives in.
#include <lua.hpp>

#include <functional>
#include <initializer_list>
#include <string>

struct ScriptCallback {
  int callbackRef = LUA_NOREF;
  bool hasCallback = false;
  lua_State* L = nullptr;

  // Inside a script method: stores argument narg when it is a function; any
  // other value leaves the earlier callback in place. With releaseOld the
  // replaced reference is given back to the registry.
  bool set(lua_State* state, int narg, bool releaseOld = false);
  // Gives the reference back (the owner's release, where its rule asks for it).
  void release();

  // Calls the function with the values pushArgs pushes (it returns their count),
  // in protected mode, no results. Takes luaStateLock unless the caller already
  // holds it (lock = false). A failure is reported as errorLine, then the Lua
  // error text, both at error level, or through report when one is given.
  // Returns false when the call failed; true when it ran or there was none.
  bool call(const std::function<int(lua_State*)>& pushArgs, const char* errorLine, bool lock = true,
            const std::function<void(const std::string&)>& report = {}) const;

  // The same for arguments that are registry entries (a reference of 0 or
  // less is nil). Pushing those allocates nothing, so they go on the stack
  // before one plain protected call: no closure per call, for callbacks that
  // fire many times a frame. Reports as call does without report.
  bool callWithRegistryValues(std::initializer_list<int> refs, const char* errorLine, bool lock = true) const;
};
