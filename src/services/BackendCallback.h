#pragma once
// How backend completions reach their script callbacks: one-shot callbacks
// that travel with their request, called in protected mode from a task of
// the main-thread queue (luaStateLock already held), then let go.
#include <lua.hpp>

#include <functional>
#include <string>

#include "script/ScriptCallback.h"

// Calls the callback with what pushArgs pushes (it returns their count),
// with the traceback handler when asked. Pushing the arguments is protected
// too. Returns false and the Lua error text when the call failed.
bool callRequestCallback(const ScriptCallback& callback, const std::function<int(lua_State*)>& pushArgs,
                         bool traceback, std::string& error);

// The reason a script is handed for a failed request: "Request Timeout",
// "Connection Failed", or the code as a number.
void pushBackendReason(lua_State* L, int code);
