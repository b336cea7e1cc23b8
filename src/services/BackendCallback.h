#pragma once
// How backend completions reach their script callbacks: one-shot callbacks
// that travel with their request, called in protected mode from a task of
// the main-thread queue (luaStateLock already held), then let go.
#include <lua.hpp>

#include <functional>
#include <memory>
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

// A request's callback as it travels with a find or count, which the service
// drops unreported when it was cancelled before it ran. Once the service has
// reported (handOver), the task it posted gives the reference back; a
// callback dropped before that hands its release to the main thread.
class RequestCallback {
 public:
  // Argument narg, which must be a function.
  RequestCallback(lua_State* L, int narg) { callback_.set(L, narg); }
  ~RequestCallback();
  RequestCallback(const RequestCallback&) = delete;
  RequestCallback& operator=(const RequestCallback&) = delete;

  const ScriptCallback& callback() const { return callback_; }
  // The service thread, as it posts the task that delivers the callback.
  void handOver() { handedOver_ = true; }
  // That task, on the main thread.
  void release() { callback_.release(); }

 private:
  ScriptCallback callback_;
  bool handedOver_ = false;
};
