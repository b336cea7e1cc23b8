#pragma once
// Tests that drive the real script host through the headless run loop: an
// app whose setup is the host's, and a fixture that runs Lua in it, reads
// values back and runs frames, with standard output quiet.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

#include "Headless.h"
#include "app/FrameHooks.h"
#include "script/LuaLock.h"
#include "script/ofxTavo.h"
#include "toolkit/ofMain.h"

namespace tavotest {

class HostApp : public ofBaseApp {
 public:
  ofxTavo host;
  void setup() override { setupScriptHost(host); }
};

// The fixture's SetUp starts the run loop with app; its TearDown finishes it.
class HostScriptTest : public ::testing::Test {
 protected:
  void run(const std::string& code) {
    CaptureFd quiet(1);
    ASSERT_EQ(app.host.executeString(code), "") << code;
  }
  // tostring of the expression, or "error: " and the error text.
  std::string eval(const std::string& code) {
    CaptureFd quiet(1);
    const std::string err = app.host.executeString("RESULT = tostring(" + code + ")");
    if (!err.empty()) return "error: " + err;
    Poco::FastMutex::ScopedLock lock(*luaStateLockInstance());
    lua_getfield(app.host.L, LUA_GLOBALSINDEX, "RESULT");
    std::string out = lua_tostring(app.host.L, -1) ? lua_tostring(app.host.L, -1) : "";
    lua_pop(app.host.L, 1);
    return out;
  }
  void frames(int n = 1) {
    CaptureFd quiet(1);
    Headless::instance().frame(n);
  }
  RGBA at(int x, int y) { return Headless::instance().pixel(x, y); }

  HostApp app;
};

}  // namespace tavotest
