#include "script/ScriptInterrupt.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace {
std::atomic<lua_State*> running{nullptr};
std::atomic<int> depth{0};
std::atomic<bool> hookSet{false};

bool onMainThread() { return syscall(SYS_gettid) == getpid(); }

void stop(lua_State* L, lua_Debug*) {
  lua_sethook(L, nullptr, 0, 0);
  hookSet = false;
  luaL_where(L, 0);  // a C hook adds no frame of its own
  lua_pushfstring(L, "%sinterrupted!", lua_tostring(L, -1));
  lua_error(L);
}
}  // namespace

InterruptibleScript::InterruptibleScript(lua_State* L) {
  if (!L || !onMainThread()) return;
  marked_ = true;
  if (depth.fetch_add(1) == 0) running = L;
}

InterruptibleScript::~InterruptibleScript() {
  if (!marked_) return;
  if (depth.fetch_sub(1) != 1) return;
  lua_State* L = running.exchange(nullptr);
  // A signal that came as the script returned leaves no hook for the next call.
  if (hookSet.exchange(false) && L) lua_sethook(L, nullptr, 0, 0);
}

void interruptRunningScript() {
  lua_State* L = running.load();
  if (!L) return;
  hookSet = true;
  lua_sethook(L, stop, LUA_MASKCALL | LUA_MASKRET | LUA_MASKCOUNT, 1);
}
