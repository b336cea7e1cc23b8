/*
 * Runs one-shot request callbacks in protected mode. callRequestCallback hands a CallContext to
 * trampoline through lua_cpcall, so both pushing the arguments and the call itself are caught, and
 * the stack goes back to its old height afterwards. pushBackendReason turns a failure code into
 * what the script sees, and the RequestCallback destructor covers a callback dropped before
 * hand-over.
 */
#include "services/BackendCallback.h"

#include "platform/BackendStore.h"
#include "script/MainThreadQueue.h"
#include "script/ofxTavo.h"

namespace {
// Passed as light userdata through lua_cpcall; trampoline writes failed and error back into it.
struct CallContext {
  const ScriptCallback* callback;
  const std::function<int(lua_State*)>* pushArgs;
  bool traceback;
  bool failed = false;
  std::string error;
};

int trampoline(lua_State* L) {
  auto* ctx = static_cast<CallContext*>(lua_touserdata(L, 1));
  // Drops the light userdata, so the handler, when pushed, sits at index 1 with the callback above
  // it.
  lua_settop(L, 0);
  int handler = 0;
  if (ctx->traceback) {
    lua_pushcfunction(L, luaTracebackHandler);
    handler = 1;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, ctx->callback->callbackRef);
  const int nargs = *ctx->pushArgs ? (*ctx->pushArgs)(L) : 0;
  if (lua_pcall(L, nargs, 0, handler) != 0) {
    const char* msg = lua_tostring(L, -1);
    ctx->failed = true;
    ctx->error = msg ? msg : "(error object is not a string)";
  }
  return 0;
}
}  // namespace

bool callRequestCallback(const ScriptCallback& callback, const std::function<int(lua_State*)>& pushArgs,
                         bool traceback, std::string& error) {
  // No callback or no state counts as success and leaves error untouched.
  if (!callback.hasCallback || !callback.L) return true;
  lua_State* L = callback.L;
  const int top = lua_gettop(L);
  CallContext ctx{&callback, &pushArgs, traceback, false, {}};
  // A failure here comes from outside the inner lua_pcall, such as an error raised while pushArgs
  // pushes the arguments.
  if (lua_cpcall(L, trampoline, &ctx) != 0) {
    const char* msg = lua_tostring(L, -1);
    ctx.failed = true;
    ctx.error = msg ? msg : "(error object is not a string)";
  }
  lua_settop(L, top);
  if (ctx.failed) error = ctx.error;
  return !ctx.failed;
}

void pushBackendReason(lua_State* L, int code) {
  const char* reason = backendReason(code);
  if (*reason)
    lua_pushstring(L, reason);
  else
    lua_pushnumber(L, code);
}

RequestCallback::~RequestCallback() {
  if (handedOver_) return;
  // The release runs as a queue task on the main thread, not on whichever thread destroys this
  // object.
  MainThreadQueue::instance().post([callback = callback_](lua_State*) mutable { callback.release(); });
}
