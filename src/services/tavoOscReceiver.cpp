/*
 * Lets scripts poll an OSC receiver. setup binds the port through the ofxOscReceiver base and
 * reports through pushOutcome; the script then asks hasWaitingMessages and fills a tavoOscMessage
 * it owns with getNextMessage.
 */
#include "services/tavoOscReceiver.h"

#include <string>

#include "script/ScriptArgs.h"
#include "script/ScriptOutcome.h"
#include "services/tavoOscMessage.h"

const char tavoOscReceiver::className[] = "tavoOscReceiver";

const ScriptBinding<tavoOscReceiver>::MemberEntry tavoOscReceiver::methods[] = {
    {"setup", &tavoOscReceiver::setup},
    {"hasWaitingMessages", &tavoOscReceiver::hasWaitingMessages},
    {"getNextMessage", &tavoOscReceiver::getNextMessage},
    {nullptr, nullptr},
};

tavoOscReceiver::tavoOscReceiver(lua_State*) {}

int tavoOscReceiver::setup(lua_State* L) {
  const int port = checkInt(L, 2);
  std::string error;
  const bool ok = ofxOscReceiver::setup(port, &error);
  return pushOutcome(L, ok, error);
}

int tavoOscReceiver::hasWaitingMessages(lua_State* L) {
  lua_pushboolean(L, ofxOscReceiver::hasWaitingMessages());
  return 1;
}

int tavoOscReceiver::getNextMessage(lua_State* L) {
  tavoOscMessage* message = ScriptBinding<tavoOscMessage>::check(L, 2);
  // The script's message is filled in place, and the boolean says whether one was taken.
  lua_pushboolean(L, ofxOscReceiver::getNextMessage(message));
  return 1;
}
