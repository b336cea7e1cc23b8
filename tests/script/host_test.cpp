/*
 * Tests the script host built by setupScriptHost over a fresh documents directory. Toolkit
 * notifications for touch, key, update, draw and exit are dispatched into the handlers of the Lua
 * tavo table. The tests check which channel a failing handler reports on: a prefixed line on
 * standard output, or error-level log lines on standard error, with or without a traceback. They
 * also cover executeString, executeFile, and completions from the main-thread queue run before
 * update. The Host fixture owns the state and closes it in TearDown, and fire captures both
 * streams around a single notification.
 */
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <string>
#include <thread>

#include "Headless.h"
#include "app/FrameHooks.h"
#include "platform/Documents.h"
#include "script/BootScript.h"
#include "script/LuaLock.h"
#include "script/MainThreadQueue.h"
#include "script/ofxTavo.h"
#include "toolkit/ofMain.h"

using tavotest::CaptureFd;
using tavotest::Headless;
using tavotest::TempDir;

namespace {

// A host set up on its own, with fresh toolkit events.
struct Host : ::testing::Test {
  TempDir docs;
  ofxTavo host;
  void SetUp() override {
    // The headless instance comes before any toolkit call. Clearing events means notifications
    // reach only the handlers this host installs.
    Headless::instance();
    ofEvents().clearAll();
    setDocumentsDirectory(docs.path());
    // The boot script prints "tavo loaded" to standard output; the capture keeps it out of the
    // test log.
    CaptureFd quiet(1);
    setupScriptHost(host);
  }
  void TearDown() override {
    // Events are cleared before the state is closed, so no later notification finds a handler
    // bound to the closed state.
    ofEvents().clearAll();
    tavotest::closeMainState(host.L);
  }
  void run(const std::string& code) { ASSERT_EQ(host.executeString(code), ""); }
  // executeString returns only an error text, so the value goes through the global __r. tostring
  // makes nil and booleans comparable as text, for example "nil" for tavo.gotFocus.
  std::string eval(const std::string& expr) {
    run("__r = tostring(" + expr + ")");
    lua_getglobal(host.L, "__r");
    std::string s = lua_tostring(host.L, -1);
    lua_pop(host.L, 1);
    return s;
  }
};

struct Fired {
  std::string out, err;
};

Fired fire(const std::function<void()>& event) {
  CaptureFd err(2);
  CaptureFd out(1);
  event();
  // Both texts are read while the captures are still open, after the event has returned.
  Fired f;
  f.out = out.text();
  f.err = err.text();
  return f;
}

// The handler receives x 12.5, y 7 and id 3, which Lua concatenates as "12.5 7 3".
void touch(ofTouchEventArgs::Type t) { ofNotifyTouch(t, 12.5f, 7.f, 3); }

}  // namespace

TEST_F(Host, BootScriptDefaultsAndRoots) {
  EXPECT_EQ(eval("type(tavo.touch.down)"), "function");
  EXPECT_EQ(eval("tavo.gotFocus"), "nil");
  EXPECT_EQ(eval("tavo.bundle_root"), ofToDataPath(""));
  EXPECT_EQ(eval("tavo.doc_root"), documentsPathWithSlash());
  EXPECT_EQ(eval("type(LuaXML_ParseString)"), "function");
  EXPECT_EQ(eval("type(debug.traceback)"), "function");

  // Before the game replaces them: down and up print, moved and double tap don't.
  EXPECT_EQ(fire([] { touch(ofTouchEventArgs::down); }).out, "touch down\n");
  EXPECT_EQ(fire([] { touch(ofTouchEventArgs::up); }).out, "touch up\n");
  EXPECT_EQ(fire([] { touch(ofTouchEventArgs::move); }).out, "");
  EXPECT_EQ(fire([] { touch(ofTouchEventArgs::doubleTap); }).out, "");
  EXPECT_EQ(fire([] { ofNotifyKeyPressed('a'); }).out, "key pressed\n");
  EXPECT_EQ(fire([] { ofNotifyKeyReleased('a'); }).out, "key released\n");
}

TEST_F(Host, BootScriptKeepsAnExistingTable) {
  run("tavo.mine = 1; tavo.touch.extra = 2; old_touch = tavo.touch");
  CaptureFd out(1);
  // Running the boot script again keeps unrelated fields of an existing tavo, such as mine, but
  // installs a new touch table, so extra is gone and old_touch differs.
  ASSERT_TRUE(runBootScript(host.L));
  EXPECT_EQ(out.text(), "tavo loaded\n");
  EXPECT_EQ(eval("tavo.mine"), "1");
  EXPECT_EQ(eval("tavo.touch.extra"), "nil");
  EXPECT_EQ(eval("old_touch ~= tavo.touch"), "true");
}

TEST_F(Host, HandlerArgumentsReachLua) {
  run("got = {}\n"
      "function tavo.touch.down(x, y, id) got[#got+1] = 'down ' .. x .. ' ' .. y .. ' ' .. id end\n"
      "function tavo.touch.double_tap(x, y, id) got[#got+1] = 'dbl ' .. id end\n"
      "function tavo.key.pressed(k) got[#got+1] = 'key ' .. k end\n"
      "function tavo.update(ms) got[#got+1] = 'update' ; last_ms = ms end\n");
  touch(ofTouchEventArgs::down);
  touch(ofTouchEventArgs::doubleTap);
  ofNotifyKeyPressed(356);
  EXPECT_EQ(eval("table.concat(got, ';')"), "down 12.5 7 3;dbl 3;key 356");

  // update receives milliseconds since start, not a frame delta.
  ofResetElapsedTimeCounter();
  // The bound is 39 rather than 40, which leaves a millisecond for rounding in the elapsed
  // counter.
  SDL_Delay(40);
  ofNotifyUpdate();
  int first = std::stoi(eval("last_ms"));
  SDL_Delay(40);
  ofNotifyUpdate();
  int second = std::stoi(eval("last_ms"));
  EXPECT_GE(first, 39);
  EXPECT_GE(second - first, 39);
}

TEST_F(Host, FailingHandlersReportOnTheirChannel) {
  struct Case {
    const char* replace;  // Lua that makes the handler fail
    std::function<void()> event;
    const char* outPrefix;  // standard output, or
    const char* logLine;    // the fixed error-level line
    bool traceback;
  };
  // Key handlers and the touch up, moved and double_tap handlers print "error in <name>: " on
  // standard output. Touch down, draw, update and exit log a fixed line at error level, then the
  // message. The traceback column records which paths append "stack traceback".
  const Case cases[] = {
      {"tavo.key.pressed = function() error('boom') end", [] { ofNotifyKeyPressed(1); },
       "error in key.pressed: ", nullptr, false},
      {"tavo.key.released = function() error('boom') end", [] { ofNotifyKeyReleased(1); },
       "error in key.released: ", nullptr, false},
      {"tavo.touch.down = function() error('boom') end", [] { touch(ofTouchEventArgs::down); }, nullptr,
       "Tavo touchdown error", true},
      {"tavo.touch.up = function() error('boom') end", [] { touch(ofTouchEventArgs::up); },
       "error in touch.up: ", nullptr, true},
      {"tavo.touch.moved = function() error('boom') end", [] { touch(ofTouchEventArgs::move); },
       "error in touch.moved: ", nullptr, false},
      {"tavo.touch.double_tap = function() error('boom') end", [] { touch(ofTouchEventArgs::doubleTap); },
       "error in touch.double_tap: ", nullptr, false},
      {"tavo.draw = function() error('boom') end", [] { ofNotifyDraw(); }, nullptr, "Tavo draw error", true},
      {"tavo.update = function() error('boom') end", [] { ofNotifyUpdate(); }, nullptr, "Tavo update error", true},
      {"tavo.exit = function() error('boom') end", [] { ofNotifyExit(); }, nullptr, "Tavo exit error", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.replace);
    // Handlers replaced in earlier rounds still fail, but only this case's event fires, so each
    // capture holds one report.
    run(c.replace);
    Fired f = fire(c.event);
    if (c.outPrefix) {
      // rfind with start 0 returning 0 is a starts-with test.
      EXPECT_EQ(f.out.rfind(c.outPrefix, 0), 0u) << f.out;
      EXPECT_NE(f.out.find("boom"), std::string::npos);
      EXPECT_EQ(f.out.back(), '\n');
      EXPECT_EQ(f.err, "");
      EXPECT_EQ(f.out.find("stack traceback") != std::string::npos, c.traceback);
    } else {
      EXPECT_EQ(f.out, "");
      EXPECT_EQ(f.err.rfind(std::string("[ error ] ") + c.logLine + "\n[ error ] ", 0), 0u) << f.err;
      EXPECT_NE(f.err.find("boom"), std::string::npos);
      EXPECT_EQ(f.err.find("stack traceback") != std::string::npos, c.traceback);
    }
  }
}

TEST_F(Host, MissingOrUnindexableCallbacksNeverCrashAndKeepTheStack) {
  const int top = lua_gettop(host.L);
  // The cases get worse step by step: a nil handler, then a tavo.touch that cannot be indexed,
  // then tavo itself replaced by false.
  run("tavo.update = nil");
  Fired f = fire([] { ofNotifyUpdate(); });
  EXPECT_NE(f.err.find("Tavo update error"), std::string::npos);
  EXPECT_NE(f.err.find("attempt to call"), std::string::npos);

  run("tavo.touch = 5");
  f = fire([] { touch(ofTouchEventArgs::move); });
  EXPECT_EQ(f.out.rfind("error in touch.moved: ", 0), 0u) << f.out;

  run("tavo = false");
  f = fire([] { ofNotifyKeyPressed(1); });
  EXPECT_EQ(f.out.rfind("error in key.pressed: ", 0), 0u) << f.out;
  f = fire([] { ofNotifyDraw(); });
  EXPECT_NE(f.err.find("Tavo draw error"), std::string::npos);

  {
    CaptureFd out(1), err(2);
    // Forty thousand failing dispatches: a single leaked slot per event would show up in the
    // stack-top comparison below.
    for (int i = 0; i < 10000; ++i) {
      ofNotifyKeyPressed(1);
      touch(ofTouchEventArgs::down);
      touch(ofTouchEventArgs::up);
      ofNotifyUpdate();
    }
  }
  EXPECT_EQ(lua_gettop(host.L), top);
  // The lock is free after all of it.
  ASSERT_TRUE(luaStateLockInstance()->tryLock());
  luaStateLockInstance()->unlock();
}

TEST_F(Host, TracebackHandlerWithoutDebugGivesBareMessage) {
  // With debug.traceback removed, and then with debug removed entirely, the handler reports the
  // bare message instead of failing itself.
  run("debug.traceback = nil; tavo.update = function() error('bare', 0) end");
  Fired f = fire([] { ofNotifyUpdate(); });
  EXPECT_EQ(f.err, "[ error ] Tavo update error\n[ error ] bare\n");
  run("debug = nil");
  f = fire([] { ofNotifyUpdate(); });
  EXPECT_EQ(f.err, "[ error ] Tavo update error\n[ error ] bare\n");
}

// Runaway recursion overflows the Lua stack; every overflow is reported, any
// number of times in a row, on every traceback-handled path, and errors after
// them still carry their traceback.
TEST_F(Host, StackOverflowsAreReportedEveryTime) {
  TempDir data;
  const std::string saved = ofGetDataPathRoot();
  // The data root points at the temporary folder so executeFile can find deep.lua; the saved root
  // is put back at the end.
  ofSetDataPathRoot(data.path());
  data.write("deep.lua", "local function f() return 1 + f() end f()");
  // deep overflows through plain Lua calls. deepIndex overflows through nested __index calls:
  // reading a asks for ax, then axx, and so on, each one a further metamethod call.
  run("function deep() return 1 + deep() end\n"
      "deepIndex = setmetatable({}, {__index = function(t, k) return t[k .. 'x'] end})");
  struct Case {
    const char* replace;
    std::function<void()> event;
    const char* logLine;
  };
  const Case cases[] = {
      {"tavo.update = function() deep() end", [] { ofNotifyUpdate(); }, "Tavo update error"},
      {"tavo.draw = function() return deepIndex.a end", [] { ofNotifyDraw(); }, "Tavo draw error"},
      {"tavo.touch.down = function() deep() end", [] { touch(ofTouchEventArgs::down); }, "Tavo touchdown error"},
      {"", [&] { host.executeFile("deep.lua"); }, "Tavo execute file error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logLine);
    run(c.replace);
    // Twenty overflows in a row on each path: every one must leave the state able to report the
    // next.
    for (int i = 0; i < 20; ++i) {
      Fired f = fire(c.event);
      EXPECT_EQ(f.err.rfind(std::string("[ error ] ") + c.logLine + "\n[ error ] ", 0), 0u) << f.err;
      EXPECT_NE(f.err.find("stack overflow"), std::string::npos) << f.err;
    }
  }
  // After all the overflows, an ordinary error must still come with its traceback.
  run("tavo.update = function() error('after') end");
  Fired f = fire([] { ofNotifyUpdate(); });
  EXPECT_NE(f.err.find("after\nstack traceback:"), std::string::npos) << f.err;
  ofSetDataPathRoot(saved);
}

TEST_F(Host, ExecuteStringAndFile) {
  // The returned values are discarded; success is an empty string.
  EXPECT_EQ(host.executeString("x = 1 return 2, 3"), "");
  // The boot defaults leave gotFocus nil, so calling it fails.
  std::string err = host.executeString("tavo.gotFocus()");
  EXPECT_NE(err.find("attempt to call"), std::string::npos) << err;
  EXPECT_NE(host.executeString("this is not lua"), "");
  ASSERT_TRUE(luaStateLockInstance()->tryLock());
  luaStateLockInstance()->unlock();

  TempDir data;
  std::string saved = ofGetDataPathRoot();
  ofSetDataPathRoot(data.path());
  data.write("ok.lua", "ran_file = (ran_file or 0) + 1 return 1, 2, 3");
  data.write("bad.lua", "error('from file')");
  const int top = lua_gettop(host.L);
  {
    CaptureFd out(1);
    EXPECT_EQ(host.executeFile("ok.lua"), "");
    // The loading line gives the full path, with no trailing newline.
    EXPECT_EQ(out.text(), "loading file: " + data.file("ok.lua"));
  }
  EXPECT_EQ(eval("ran_file"), "1");
  Fired f = fire([&] { host.executeFile("bad.lua"); });
  EXPECT_EQ(f.err.rfind("[ error ] Tavo execute file error\n[ error ] ", 0), 0u);
  EXPECT_NE(f.err.find("stack traceback"), std::string::npos);
  f = fire([&] { host.executeFile("missing.lua"); });
  EXPECT_EQ(f.err.rfind("[ error ] Tavo execute file error\n[ error ] cannot open", 0), 0u) << f.err;
  // An empty name resolves to the data folder itself, which cannot be loaded as a script.
  f = fire([&] { host.executeFile(""); });  // the data folder itself
  EXPECT_NE(f.err.find("Tavo execute file error"), std::string::npos);
  EXPECT_EQ(lua_gettop(host.L), top);
  ofSetDataPathRoot(saved);
}

// Completions posted from other threads reach the main state once per frame,
// before tavo.update, with the lock held.
TEST_F(Host, CompletionsRunBeforeTheUpdate) {
  run("order = {} function tavo.update() order[#order + 1] = 'update' end");
  // Joining the posting thread guarantees the completion is queued before the first update.
  std::thread([] {
    MainThreadQueue::instance().post([](lua_State* L) {
      // A failed tryLock means the lock was already held when the completion ran.
      const bool locked = !luaStateLockInstance()->tryLock();
      if (!locked) luaStateLockInstance()->unlock();
      lua_getglobal(L, "order");
      lua_pushstring(L, locked ? "completion" : "completion without the lock");
      lua_rawseti(L, -2, int(lua_objlen(L, -2)) + 1);
      lua_pop(L, 1);
    });
  }).join();
  // Two updates, but the completion appears once and first, giving "completion,update,update".
  ofNotifyUpdate();
  ofNotifyUpdate();
  EXPECT_EQ(eval("table.concat(order, ',')"), "completion,update,update");
}

// A path with a quote is a plain string field, never Lua source.
TEST(HostPaths, QuotesInPathsStayData) {
  Headless::instance();
  TempDir base;
  // The folder name contains a quote, a closing long bracket and an os.exit call. If it were
  // spliced into Lua source it would break the chunk or end the process with 3, so matching
  // doc_root shows it stayed a plain string.
  std::string docs = base.path() + "/it's ']] os.exit(3) --";
  ofEvents().clearAll();
  setDocumentsDirectory(docs);
  ofxTavo host;
  {
    CaptureFd quiet(1);
    setupScriptHost(host);
  }
  lua_getglobal(host.L, "tavo");
  lua_getfield(host.L, -1, "doc_root");
  EXPECT_EQ(std::string(lua_tostring(host.L, -1)), documentsPathWithSlash());
  lua_pop(host.L, 2);
  ofEvents().clearAll();
  tavotest::closeMainState(host.L);
}
