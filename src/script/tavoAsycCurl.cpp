#include "script/tavoAsycCurl.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include "script/BootScript.h"
#include "script/MainThread.h"
#include "script/MainThreadQueue.h"
#include "script/ScriptState.h"
#include "script/StateSetup.h"
#include "toolkit/ofLog.h"

const char tavoAsycCurl::className[] = "tavoAsycCurl";

const ScriptBinding<tavoAsycCurl>::MemberEntry tavoAsycCurl::methods[] = {
    {"process", &tavoAsycCurl::process},
    {"isComplete", &tavoAsycCurl::isComplete},
    {"getReturnValue", &tavoAsycCurl::getReturnValue},
    {nullptr, nullptr},
};

lua_State* (*tavoAsycCurl::newState)() = newScriptState;

namespace {
// What counts as a large string: the collector runs before one is copied out.
constexpr std::size_t kLargeValue = std::size_t(1) << 20;

std::size_t stringSize(lua_State* W, int index) {
  return lua_type(W, index) == LUA_TSTRING ? lua_objlen(W, index) : 0;
}

// Full collections until one frees less than 1 MiB: LuaJIT keeps the buffer
// it builds strings in (string.rep, concatenation) as large as the longest
// string built, and halves it only once per cycle.
void collectFully(lua_State* W) {
  for (int kb = lua_gc(W, LUA_GCCOUNT, 0);;) {
    lua_gc(W, LUA_GCCOLLECT, 0);
    const int now = lua_gc(W, LUA_GCCOUNT, 0);
    if (kb - now < 1024) return;
    kb = now;
  }
}

// os.exit in a worker's state. Ending the process on the worker's thread would
// run the process's clean-up under the main thread's feet, so the main thread
// ends it at its next drain, as os.exit in the main script does (same status),
// and this thread goes no further.
int exitFromWorker(lua_State* W) {
  int status = EXIT_SUCCESS;
  if (lua_isboolean(W, 1))
    status = lua_toboolean(W, 1) ? EXIT_SUCCESS : EXIT_FAILURE;
  else
    status = luaL_optint(W, 1, EXIT_SUCCESS);
  MainThreadQueue::instance().post([status](lua_State*) { std::exit(status); });
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
}  // namespace

tavoAsycCurl::tavoAsycCurl(lua_State* L) : link(std::make_shared<tavoAsycCurl*>(this)) {
  workerL = newState();
  if (!workerL) {
    ofLogError("Error Initializing lua");
    luaL_error(L, "Error Initializing lua");
  }
  ofSetLogLevel(OF_LOG_ERROR);
  luaL_openlibs(workerL);
  lua_getglobal(workerL, "os");
  lua_pushcfunction(workerL, exitFromWorker);
  lua_setfield(workerL, -2, "exit");
  lua_pop(workerL, 1);
  openCurlModule(workerL);
  runBootScript(workerL);
  setRootPaths(workerL);
}

tavoAsycCurl::~tavoAsycCurl() {
  *link = nullptr;
  // Join before the members go: the thread uses them. Only a main state that
  // is being closed can release a worker whose thread still runs.
  waitForThread(false);
  if (workerL) lua_close(workerL);
  callback.release();
}

void tavoAsycCurl::Value::push(lua_State* L) const {
  if (text)
    lua_pushlstring(L, text->data(), text->size());
  else
    lua_pushnil(L);
}

tavoAsycCurl::Value tavoAsycCurl::copyValue(lua_State* W, int index) {
  Value v;
  const int type = lua_type(W, index);
  if (type == LUA_TSTRING || type == LUA_TNUMBER) {
    std::size_t len = 0;
    const char* s = lua_tolstring(W, index, &len);
    v.text = std::make_shared<const std::string>(s, len);
  }
  return v;
}

int tavoAsycCurl::process(lua_State* L) {
  const char* text = checkString(L, 2);
  lock();
  const bool busy = inRun;
  unlock();
  if (busy) {
    lua_pushboolean(L, 0);
    return 1;
  }
  // The last run's thread has done its work; it may still be returning.
  waitForThread(false);
  code = text;  // up to the first zero byte
  callback.set(L, 3, true);
  runWithCallback = callback.hasCallback;

  // The box stays reachable until the run's completion lets go of it.
  ScriptBinding<tavoAsycCurl>::push(L, this);
  pinRef = luaL_ref(L, LUA_REGISTRYINDEX);
  hostL = mainThread(L);

  lock();
  inRun = true;
  unlock();
  if (!startThread(true, false)) {
    lock();
    inRun = false;
    unlock();
    luaL_unref(L, LUA_REGISTRYINDEX, pinRef);
    return luaL_error(L, "tavoAsycCurl: cannot start a thread");
  }
  lua_pushboolean(L, 1);
  return 1;
}

int tavoAsycCurl::isComplete(lua_State* L) {
  lock();
  lua_pushboolean(L, complete);
  unlock();
  return 1;
}

int tavoAsycCurl::getReturnValue(lua_State* L) {
  lock();
  const bool done = complete;
  const Value value = done ? returnValue : Value{};
  unlock();
  if (!done) return 0;
  value.push(L);
  return 1;
}

void tavoAsycCurl::threadedFunction() {
  lua_State* W = workerL;
  const bool withCallback = runWithCallback;
  const int pin = pinRef;
  const int base = lua_gettop(W);
  int status = luaL_loadstring(W, code.c_str());  // named by its own text
  if (status == 0) status = lua_pcall(W, 0, LUA_MULTRET, 0);
  if (status != 0) {
    const char* msg = lua_tostring(W, -1);
    std::printf("error in thread: %s\n", msg ? msg : "(error object is not a string)");
    std::fflush(stdout);
  }
  resultCount = lua_gettop(W) - base;
  // A large result is copied out beside nothing but itself.
  if (resultCount > 0 && (stringSize(W, base + 1) > kLargeValue || stringSize(W, -1) > kLargeValue))
    collectFully(W);
  Value first = resultCount > 0 ? copyValue(W, base + 1) : Value{};
  Value top = resultCount > 1 && !lua_rawequal(W, base + 1, -1) ? copyValue(W, -1) : first;
  // A reused worker keeps nothing of earlier runs, and an idle one holds no
  // garbage (a reply body, an open cURL handle) until its next run.
  lua_settop(W, base);
  collectFully(W);

  lock();
  returnValue = std::move(top);
  if (!withCallback) {
    complete = true;
    inRun = false;
  }
  unlock();

  MainThreadQueue::instance().post([link = link, first = std::move(first), withCallback, pin](lua_State*) {
    if (tavoAsycCurl* self = *link) self->deliver(first, withCallback, pin);
  });
}

void tavoAsycCurl::deliver(const Value& first, bool withCallback, int pin) {
  if (withCallback) {
    lock();
    inRun = false;  // from here on the callback may start the next run
    unlock();
    callback.call([&first](lua_State* L) {
      first.push(L);
      return 1;
    }, "async callback error", false);
    lock();
    complete = true;
    unlock();
  }
  // Last: letting go of the box may let the collector release this worker.
  luaL_unref(hostL, LUA_REGISTRYINDEX, pin);
}
