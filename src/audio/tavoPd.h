#pragma once
// The scripts' bridge to the running Pd patch: bangs and lists to named
// receivers, three-number triggers sent to "fromOF" as "monoMode" lists on
// every "toOF" bang, and a count of those bangs.
#include <Poco/Mutex.h>
#include <lua.hpp>

#include <cstddef>
#include <list>
#include <string>

#include "script/ScriptBinding.h"
#include "script/ScriptCallback.h"
#include "toolkit/ofxPd.h"

struct instrumentTrigger {
  float a, b, c;
};

class tavoPd : public ofxPdListener {
 public:
  static const char className[];
  static const ScriptBinding<tavoPd>::MemberEntry methods[];

  explicit tavoPd(lua_State* L);
  // Stops receiving before the memory goes: no notification can reach a freed bridge.
  ~tavoPd() override;

  // Notifications from the wrapper (audio thread, or inside a script's send).
  void print(const std::string& message) override;
  void receiveBang(const std::string& source) override;
  void receiveMessage(const std::string& source, const std::string& msg, const pd::List& list) override;

  // Script methods.
  int sendBang(lua_State* L);
  int startList(lua_State* L);
  int finish(lua_State* L);
  int addFloat(lua_State* L);
  int addSymbol(lua_State* L);
  int getBangs(lua_State* L);
  int setCallback(lua_State* L);
  int clearBangs(lua_State* L);
  int addTrigger(lua_State* L);
  int getVolume(lua_State* L);

  // The same state, for native callers.
  int bangs();

  ofxPd* pd = nullptr;
  ScriptCallback callback;  // stored by setCallback, never called
  lua_State* L = nullptr;

 private:
  int bangCount = 0;
  Poco::FastMutex mutex;  // guards bangCount and triggerQueue
  std::list<instrumentTrigger> triggerQueue;
};

// The process-wide volume scripts read (nothing writes it yet).
float tavoPdVolume();

// The one Pd engine wrapper, created on first call and never destroyed.
ofxPd* pdInstance();
