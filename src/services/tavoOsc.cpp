/*
 * Gives scripts an OSC sender. setup and sendMessage forward to the ofxOscSender base and turn its
 * success flag and error text into script results through pushOutcome. sendMessage takes a
 * script-side tavoOscMessage, itself an ofxOscMessage, and passes it straight to the base.
 */
#include "services/tavoOsc.h"

#include <cstdio>
#include <string>

#include "script/ScriptArgs.h"
#include "script/ScriptOutcome.h"
#include "services/tavoOscMessage.h"

const char tavoOsc::className[] = "tavoOsc";

const ScriptBinding<tavoOsc>::MemberEntry tavoOsc::methods[] = {
    {"setup", &tavoOsc::setup},
    {"sendMessage", &tavoOsc::sendMessage},
    {nullptr, nullptr},
};

tavoOsc::tavoOsc(lua_State*) {}

// The line comes first; the socket closes after, with the base.
tavoOsc::~tavoOsc() {
  std::printf("removed osc (%p)\n", static_cast<void*>(this));
  std::fflush(stdout);
}

int tavoOsc::setup(lua_State* L) {
  const char* host = checkString(L, 2);
  const int port = checkInt(L, 3);
  std::string error;
  const bool ok = ofxOscSender::setup(host, port, &error);
  return pushOutcome(L, ok, error);
}

int tavoOsc::sendMessage(lua_State* L) {
  tavoOscMessage* message = ScriptBinding<tavoOscMessage>::check(L, 2);
  std::string error;
  const bool ok = ofxOscSender::sendMessage(*message, &error);
  return pushOutcome(L, ok, error);
}
