#pragma once
#include <lua.hpp>

#include <memory>
#include <string>

#include "script/ScriptBinding.h"
#include "script/ScriptCallback.h"
#include "toolkit/ofThread.h"

// A background worker: runs a chunk of Lua text on its own thread in its own
// Lua state (standard libraries, cURL, the boot script's tavo table and the
// two root paths; no script classes), then hands the chunk's first value, as
// text, to a callback on the main thread, or lets the script poll for it.
//
// The run's completion is posted to the main-thread queue; the callback runs
// there under luaStateLock, then `complete` turns true. A run without a
// callback sets `complete` on its own thread when it ends. While a run is in
// progress the worker's box is held in the registry, so a worker the script
// drops mid-run still delivers, and is collected only after its completion.
class tavoAsycCurl : public ofThread {
 public:
  static const char className[];
  static const ScriptBinding<tavoAsycCurl>::MemberEntry methods[];

  explicit tavoAsycCurl(lua_State* L);
  ~tavoAsycCurl() override;

  // How a worker's own state is made (newScriptState); tests replace it to
  // see the constructor fail.
  static lua_State* (*newState)();

  int process(lua_State* L);
  int isComplete(lua_State* L);
  int getReturnValue(lua_State* L);

 protected:
  void threadedFunction() override;

 private:
  // A value a run left, copied out of the worker's state: a string, or a
  // number as its text; null for no value or any other type. The run's first
  // and topmost values share one copy when they are the same value.
  struct Value {
    std::shared_ptr<const std::string> text;
    void push(lua_State* L) const;
  };
  static Value copyValue(lua_State* W, int index);

  // On the main thread, under luaStateLock: the end of one run.
  void deliver(const Value& first, bool withCallback, int pin);

  lua_State* workerL = nullptr;
  ScriptCallback callback;  // callbackRef, hasCallback, L
  bool complete = false;    // guarded by the thread lock; never cleared
  int resultCount = 0;      // values the last run left (worker thread)
  std::string code;

  Value returnValue;          // the last run's topmost value; guarded by the thread lock
  bool inRun = false;         // from process to the run's end; guarded by the thread lock
  bool runWithCallback = false;  // fixed by process for the run it starts
  int pinRef = LUA_NOREF;        // the run's registry reference to the box
  lua_State* hostL = nullptr;    // the main state (for the run's pin)
  // What a queued completion reaches the worker through; the destructor
  // clears it, so a completion that outlives the worker does nothing.
  std::shared_ptr<tavoAsycCurl*> link;
};
