#pragma once
#include <lua.hpp>

#include <Poco/Mutex.h>
#include <functional>
#include <string>

#include "script/ClassRegistry.h"
#include "toolkit/ofEvents.h"

// The script host: owns the main Lua state, runs the boot script, and turns the
// toolkit's frame, touch, key and exit events into calls of the tavo table.
class ofxTavo {
 public:
  lua_State* L = nullptr;
  Poco::FastMutex* stateLock = nullptr;

  // The frame's steps after the script's own, set by the application (the
  // component list after tavo.update, the renderer after tavo.draw). They run
  // after the unlock: the component update's contact callbacks take the lock.
  std::function<void()> afterUpdate;
  std::function<void()> afterDraw;

  // Registers coreClasses after the standard libraries, before the boot script.
  void setup(ClassList coreClasses);

  // Runs a chunk under the lock; "" on success, else the Lua error text.
  std::string executeString(const std::string& code);
  // Runs a script file of the data folder under the lock; always "".
  std::string executeFile(const std::string& path);

  void keyPressed(ofKeyEventArgs& args);
  void keyReleased(ofKeyEventArgs& args);
  void touchDown(ofTouchEventArgs& args);
  void touchUp(ofTouchEventArgs& args);
  void touchMoved(ofTouchEventArgs& args);
  void touchDoubleTap(ofTouchEventArgs& args);
  void draw(ofEventArgs& args);
  void update(ofEventArgs& args);
  void exit(ofEventArgs& args);

  // How one event reaches Lua and how its failure is reported.
  struct Event {
    const char* table;      // "key", "touch" or null for tavo itself
    const char* function;   // the field called
    bool traceback;         // with luaTracebackHandler
    const char* logLine;    // failure logged as this line and the message...
    const char* printLine;  // ...or written to standard output with this format
  };

 private:
  void dispatch(const Event& event, const double* args, int nargs);
  void dispatchTouch(const Event& event, const ofTouchEventArgs& t);
};

// The message handler of protected calls: the message with a stack traceback.
int luaTracebackHandler(lua_State* L);
