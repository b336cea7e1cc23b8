#include "audio/tavoPd.h"

#include <cstdio>

#include "script/ScriptArgs.h"

namespace {
float volume = 0.f;
Poco::FastMutex* volumeMutex = new Poco::FastMutex;  // lives as long as the process

void writeLine(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}
}  // namespace

float tavoPdVolume() {
  Poco::FastMutex::ScopedLock guard(*volumeMutex);
  return volume;
}

ofxPd* pdInstance() {
  static ofxPd* instance = nullptr;
  if (!instance) instance = new ofxPd();
  return instance;
}

const char tavoPd::className[] = "tavoPd";

const ScriptBinding<tavoPd>::MemberEntry tavoPd::methods[] = {
    {"sendBang", &tavoPd::sendBang},
    {"startList", &tavoPd::startList},
    {"finish", &tavoPd::finish},
    {"addFloat", &tavoPd::addFloat},
    {"addSymbol", &tavoPd::addSymbol},
    {"getBangs", &tavoPd::getBangs},
    {"setCallback", &tavoPd::setCallback},
    {"clearBangs", &tavoPd::clearBangs},
    {"addTrigger", &tavoPd::addTrigger},
    {"getVolume", &tavoPd::getVolume},
    {nullptr, nullptr},
};

tavoPd::tavoPd(lua_State* state) : pd(pdInstance()), L(state) {
  pd->addListener(*this);
  pd->addSource("toOF");  // a second bridge finds the source there already
  pd->subscribe(*this, "toOF");
}

tavoPd::~tavoPd() {
  // Under the wrapper's lock: a bang being handled on the audio thread ends first.
  pd->unsubscribeAll(*this);
}

void tavoPd::print(const std::string& message) { writeLine("pd: " + message); }

void tavoPd::receiveBang(const std::string&) {
  // Take the queue, then send with the bridge's mutex released: a patch that
  // answers "fromOF" with a "toOF" bang comes back here on the same thread.
  std::list<instrumentTrigger> due;
  {
    Poco::FastMutex::ScopedLock guard(mutex);
    due.swap(triggerQueue);
    ++bangCount;
  }
  // Each trigger as one whole list, so a list a script is building stays intact.
  for (const instrumentTrigger& t : due) {
    pd::List list;
    list.addSymbol("monoMode");
    list.addFloat(t.a);
    list.addFloat(t.b);
    list.addFloat(t.c);
    pd->sendList("fromOF", list);
  }
}

void tavoPd::receiveMessage(const std::string& source, const std::string& msg, const pd::List& list) {
  writeLine("OF: msg " + source + ": " + msg + " " + list.toString() + list.types());
}

int tavoPd::sendBang(lua_State* L) {
  pd->sendBang(checkString(L, 2));
  return 0;
}

int tavoPd::startList(lua_State* L) {
  pd->startList(checkString(L, 2));
  return 0;
}

int tavoPd::finish(lua_State*) {
  pd->finish();
  return 0;
}

int tavoPd::addFloat(lua_State* L) {
  pd->addFloat(checkFloat(L, 2));
  return 0;
}

int tavoPd::addSymbol(lua_State* L) {
  pd->addSymbol(checkString(L, 2));
  return 0;
}

int tavoPd::getBangs(lua_State* L) {
  lua_pushinteger(L, bangs());
  return 1;
}

int tavoPd::setCallback(lua_State* L) {
  callback.set(L, 2);
  return 0;
}

int tavoPd::clearBangs(lua_State*) {
  Poco::FastMutex::ScopedLock guard(mutex);
  bangCount = 0;
  return 0;
}

int tavoPd::addTrigger(lua_State* L) {
  std::list<instrumentTrigger> one{{checkFloat(L, 2), checkFloat(L, 3), static_cast<float>(optNumber(L, 4, 0.0))}};
  Poco::FastMutex::ScopedLock guard(mutex);  // held for the splice only
  triggerQueue.splice(triggerQueue.end(), one);
  return 0;
}

int tavoPd::getVolume(lua_State* L) {
  lua_pushnumber(L, tavoPdVolume());
  return 1;
}

int tavoPd::bangs() {
  Poco::FastMutex::ScopedLock guard(mutex);
  return bangCount;
}
