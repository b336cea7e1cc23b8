#pragma once
// A signal that ends the game must also reach a script stuck in a loop: as the
// standalone interpreter does, the signal handler sets a hook that raises an
// error in the running script, which is then reported as that callback's
// error. Loops LuaJIT has compiled to machine code do not run hooks; only the
// second signal (which ends the process) gets out of those.
#include <lua.hpp>

// Marks a call into a Lua state from the process's main thread, for as long as
// it lives; calls from other threads are not marked. Nested calls share the
// outermost mark.
class InterruptibleScript {
 public:
  explicit InterruptibleScript(lua_State* L);
  ~InterruptibleScript();
  InterruptibleScript(const InterruptibleScript&) = delete;
  InterruptibleScript& operator=(const InterruptibleScript&) = delete;

 private:
  bool marked_ = false;
};

// From a signal handler on the main thread: makes the marked script, if any,
// raise "interrupted!" at its next instruction, call or return.
void interruptRunningScript();
