#include "script/ofxTavo.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "script/BootScript.h"
#include "script/ClassRegistry.h"
#include "script/LuaLock.h"
#include "script/LuaXML.h"
#include "script/MainThread.h"
#include "script/MainThreadQueue.h"
#include "script/ScriptInterrupt.h"
#include "script/ScriptState.h"
#include "script/StateSetup.h"
#include "toolkit/ofAppRunner.h"
#include "toolkit/ofGraphics.h"
#include "toolkit/ofImmediateDrawing.h"
#include "toolkit/ofLog.h"
#include "toolkit/ofUtils.h"

namespace {
const ofxTavo::Event kKeyPressed{"key", "pressed", false, nullptr, "error in key.pressed: %s\n"};
const ofxTavo::Event kKeyReleased{"key", "released", false, nullptr, "error in key.released: %s\n"};
const ofxTavo::Event kTouchDown{"touch", "down", true, "Tavo touchdown error", nullptr};
const ofxTavo::Event kTouchUp{"touch", "up", true, nullptr, "error in touch.up: %s\n"};
const ofxTavo::Event kTouchMoved{"touch", "moved", false, nullptr, "error in touch.moved: %s\n"};
const ofxTavo::Event kTouchDoubleTap{"touch", "double_tap", false, nullptr, "error in touch.double_tap: %s\n"};
const ofxTavo::Event kDraw{nullptr, "draw", true, "Tavo draw error", nullptr};
const ofxTavo::Event kUpdate{nullptr, "update", true, "Tavo update error", nullptr};
const ofxTavo::Event kExit{nullptr, "exit", false, "Tavo exit error", nullptr};

// Looks the function up by name and calls it, all inside the protected call,
// so a tavo (or tavo.key, tavo.touch) that cannot be indexed is a failed event
// rather than a crash. Slot 1 holds the event; the rest are its arguments.
int eventTrampoline(lua_State* L) {
  const auto* event = static_cast<const ofxTavo::Event*>(lua_touserdata(L, 1));
  lua_remove(L, 1);
  const int nargs = lua_gettop(L);
  lua_getfield(L, LUA_GLOBALSINDEX, "tavo");
  if (event->table) {
    lua_getfield(L, -1, event->table);
    lua_remove(L, -2);
  }
  lua_getfield(L, -1, event->function);
  lua_remove(L, -2);
  lua_insert(L, 1);
  lua_call(L, nargs, 0);
  return 0;
}

int openDebug(lua_State* L) {
  lua_pushcfunction(L, luaopen_debug);
  lua_pushstring(L, LUA_DBLIBNAME);
  lua_call(L, 1, 0);
  return 0;
}
}  // namespace

namespace {
// The message of a Lua stack overflow: "stack overflow", with or without the
// place in front ("C stack overflow" and "stack overflow (...)" are ordinary
// errors raised with room on the stack).
bool isStackOverflow(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TSTRING) return false;
  std::size_t len = 0;
  const char* msg = lua_tolstring(L, index, &len);
  static constexpr char kOverflow[] = "stack overflow";
  constexpr std::size_t n = sizeof kOverflow - 1;
  if (len < n || std::memcmp(msg + len - n, kOverflow, n) != 0) return false;
  return len == n || (len >= n + 2 && msg[len - n - 1] == ' ' && msg[len - n - 2] == ':');
}
}  // namespace

int luaTracebackHandler(lua_State* L) {
  // A stack overflow runs the handler in the few slots LuaJIT keeps beyond the
  // stack's limit. Walking or growing the stack from there (a traceback, a
  // call back into Lua) corrupts this LuaJIT's stack, and the next overflow
  // crashes; that message goes back as it is.
  if (isStackOverflow(L, 1)) return 1;
  lua_getfield(L, LUA_GLOBALSINDEX, "debug");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return 1;
  }
  lua_getfield(L, -1, "traceback");
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 2);
    return 1;
  }
  lua_pushvalue(L, 1);
  lua_pushinteger(L, 0);
  lua_call(L, 2, 1);
  return 1;
}

void ofxTavo::setup(ClassList coreClasses) {
  L = newScriptState();
  if (!L) {
    ofLogError("Error Initializing lua");
    std::exit(1);
  }
  rememberMainThread(L);
  ofSetLogLevel(OF_LOG_ERROR);
  luaL_openlibs(L);
  lua_pushcfunction(L, openDebug);
  lua_call(L, 0, 0);

  registerClasses(L, coreClasses);
  runBootScript(L);

  setRootPaths(L);

  auto& ev = ofEvents();
  ofAddListener(ev.keyPressed, this, &ofxTavo::keyPressed);
  ofAddListener(ev.keyReleased, this, &ofxTavo::keyReleased);
  ofAddListener(ev.touchDown, this, &ofxTavo::touchDown);
  ofAddListener(ev.touchUp, this, &ofxTavo::touchUp);
  ofAddListener(ev.touchMoved, this, &ofxTavo::touchMoved);
  ofAddListener(ev.touchDoubleTap, this, &ofxTavo::touchDoubleTap);
  ofAddListener(ev.draw, this, &ofxTavo::draw);
  ofAddListener(ev.update, this, &ofxTavo::update);
  ofAddListener(ev.exit, this, &ofxTavo::exit);

  lua_register(L, "LuaXML_ParseFile", LuaXML_ParseFile);
  lua_register(L, "LuaXML_ParseString", LuaXML_ParseString);

  ofEnableAlphaBlending();
  stateLock = luaStateLockInstance();
  ofSetSignalInterrupt(interruptRunningScript);
  // Colour blended by source alpha; destination alpha accumulates.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void ofxTavo::dispatch(const Event& event, const double* args, int nargs) {
  stateLock->lock();
  ofImmediateCapture capture;  // the script's immediate drawing shows over the frame
  const int top = lua_gettop(L);
  int handler = 0;
  if (event.traceback) {
    lua_pushcfunction(L, luaTracebackHandler);
    handler = lua_gettop(L);
  }
  lua_pushcfunction(L, eventTrampoline);
  lua_pushlightuserdata(L, const_cast<Event*>(&event));
  for (int i = 0; i < nargs; ++i) lua_pushnumber(L, args[i]);
  int status;
  {
    InterruptibleScript interruptible(L);
    status = lua_pcall(L, nargs + 1, 0, handler);
  }
  if (status != 0) {
    const char* msg = lua_tostring(L, -1);
    if (!msg) msg = "(error object is not a string)";
    if (event.logLine) {
      ofLogError(event.logLine);
      ofLogError(msg);
    } else {
      std::printf(event.printLine, msg);
      std::fflush(stdout);
    }
  }
  lua_settop(L, top);
  stateLock->unlock();
}

void ofxTavo::keyPressed(ofKeyEventArgs& a) {
  double args[] = {double(a.key)};
  dispatch(kKeyPressed, args, 1);
}

void ofxTavo::keyReleased(ofKeyEventArgs& a) {
  double args[] = {double(a.key)};
  dispatch(kKeyReleased, args, 1);
}

void ofxTavo::dispatchTouch(const Event& event, const ofTouchEventArgs& t) {
  double args[] = {t.x, t.y, double(t.id)};
  dispatch(event, args, 3);
}

void ofxTavo::touchDown(ofTouchEventArgs& t) { dispatchTouch(kTouchDown, t); }
void ofxTavo::touchUp(ofTouchEventArgs& t) { dispatchTouch(kTouchUp, t); }
void ofxTavo::touchMoved(ofTouchEventArgs& t) { dispatchTouch(kTouchMoved, t); }
void ofxTavo::touchDoubleTap(ofTouchEventArgs& t) { dispatchTouch(kTouchDoubleTap, t); }

void ofxTavo::draw(ofEventArgs&) {
  dispatch(kDraw, nullptr, 0);
  // After the unlock, on the same thread: nothing changes the sheet list meanwhile.
  if (afterDraw) afterDraw();
}

void ofxTavo::update(ofEventArgs&) {
  // Completions and contact callbacks are script callbacks too: what they draw shows.
  ofImmediateCapture capture;
  // Completions posted by other threads reach their scripts before the frame's update.
  MainThreadQueue::instance().drain(L);
  double args[] = {double(ofGetElapsedTimeMillis())};
  dispatch(kUpdate, args, 1);
  if (afterUpdate) afterUpdate();  // after the unlock: contacts take the lock
}

void ofxTavo::exit(ofEventArgs&) { dispatch(kExit, nullptr, 0); }

std::string ofxTavo::executeString(const std::string& code) {
  stateLock->lock();
  ofImmediateCapture capture;
  const int top = lua_gettop(L);
  std::string result;
  InterruptibleScript interruptible(L);
  if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
    const char* msg = lua_tostring(L, -1);
    result = msg ? msg : "";
  }
  lua_settop(L, top);
  stateLock->unlock();
  return result;
}

std::string ofxTavo::executeFile(const std::string& path) {
  stateLock->lock();
  ofImmediateCapture capture;
  const int top = lua_gettop(L);
  std::string full = ofToDataPath(path);
  int status = luaL_loadfile(L, full.c_str());
  std::printf("loading file: %s", full.c_str());
  std::fflush(stdout);
  if (status == 0) {
    lua_pushcfunction(L, luaTracebackHandler);
    lua_insert(L, -2);
    InterruptibleScript interruptible(L);
    status = lua_pcall(L, 0, LUA_MULTRET, top + 1);
  }
  if (status != 0) {
    const char* msg = lua_tostring(L, -1);
    ofLogError("Tavo execute file error");
    ofLogError(msg ? msg : "");
  }
  lua_settop(L, top);
  stateLock->unlock();
  return "";
}
