// The sprite record as scripts see it.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "LuaChunk.h"
#include "ScriptGlobal.h"
#include "app/ClassLists.h"
#include "render/tavoSprite.h"
#include "script/ScriptBinding.h"

namespace {

// Each test gets a fresh Lua state with the core classes registered and a global sprite s.
// TearDown closes that state, so a reference from sprite() is good only inside one test.
class SpriteScript : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    registerCoreClasses(L);
    // The result of run is not checked here, so a failure to create s shows up only when a test
    // reads the global.
    run("s = tavoSprite()");
  }
  void TearDown() override { lua_close(L); }

  // Runs a chunk; "" or the error text.
  std::string run(const std::string& code) { return tavotest::runChunk(L, code, 0, tavotest::kCodeAsName); }
  double number(const std::string& expr) { return tavotest::chunkNumber(L, expr); }
  // The record is read through the Lua global s, so a change made by a script call shows up
  // directly in the C++ fields.
  tavoSprite& sprite() { return *tavotest::scriptGlobal<tavoSprite>(L, "s"); }

  lua_State* L = nullptr;
};

}  // namespace

TEST_F(SpriteScript, RegisteredWithItsMethods) {
  // pairs visits every key of the class table, so adding or removing any binding changes this
  // count.
  EXPECT_EQ(number("(function() local n = 0 for k, v in pairs(tavoSprite) do n = n + 1 end return n end)()"),
            22);  // the methods and new
  // The text of a sprite must begin with the class name, a space and an opening parenthesis.
  EXPECT_EQ(run("assert(tostring(s):find('^tavoSprite %('))"), "");
}

TEST_F(SpriteScript, NewRecordStartsAtZero) {
  const tavoSprite& s = sprite();
  EXPECT_EQ(s.frame, 0);
  EXPECT_EQ(s.nextFrameTime, 0u);
  EXPECT_EQ(s.endFrame, 0);
  EXPECT_EQ(s.loops, 0);
  EXPECT_EQ(s.width, 0.f);
}

// Each case runs one setter and reads its int32 field through a member pointer. Fractions truncate
// toward zero (3.9 to 3, -1.5 to -1), NaN gives 0, and out-of-range values clamp to INT_MAX or
// INT_MIN.
TEST_F(SpriteScript, IntegerSettersTruncateAndSaturate) {
  struct Case {
    const char* call;
    int32_t tavoSprite::*field;
    int64_t expected;
  };
  const Case cases[] = {
      {"s:setTotalFrames(3.9)", &tavoSprite::totalFrames, 3},
      {"s:setIndex(-1.5)", &tavoSprite::index, -1},
      {"s:setLoops(-1)", &tavoSprite::loops, -1},
      {"s:setFrameSkip('2')", &tavoSprite::frameSkip, 2},  // numeric strings are numbers
      {"s:setIndex(0/0)", &tavoSprite::index, 0},
      {"s:setLoops(1e300)", &tavoSprite::loops, INT_MAX},
      {"s:setFrameSkip(-1e300)", &tavoSprite::frameSkip, INT_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    ASSERT_EQ(run(c.call), "");
    EXPECT_EQ(sprite().*c.field, c.expected);
  }
  // frameDuration is unsigned 32-bit. Here -5 clamps to 0 and 1e12 clamps to UINT32_MAX, so
  // neither wraps.
  const std::pair<const char*, uint32_t> durations[] = {
      {"s:setFrameDuration(-5)", 0u}, {"s:setFrameDuration(99.9)", 99u}, {"s:setFrameDuration(1e12)", UINT32_MAX},
      {"s:setFrameDuration(0/0)", 0u}};
  for (const auto& [call, expected] : durations) {
    ASSERT_EQ(run(call), "");
    EXPECT_EQ(sprite().frameDuration, expected) << call;
  }
}

TEST_F(SpriteScript, FloatFieldsRoundTripAtSinglePrecision) {
  const char* pairs[][2] = {{"setWidth", "getWidth"},       {"setHeight", "getHeight"},
                            {"setTexX", "getTexX"},         {"setTexY", "getTexY"},
                            {"setSpriteX", "getSpriteX"},   {"setSpriteY", "getSpriteY"},
                            {"setTexWidth", "getTexWidth"}, {"setTexHeight", "getTexHeight"}};
  for (const auto& p : pairs) {
    SCOPED_TRACE(p[0]);
    ASSERT_EQ(run(std::string("s:") + p[0] + "(10.5)"), "");
    EXPECT_EQ(number(std::string("s:") + p[1] + "()"), 10.5);
    ASSERT_EQ(run(std::string("s:") + p[0] + "(0.1)"), "");
    // The getter widens the stored float to double, so 0.1 comes back as the nearest
    // single-precision value and not as 0.1.
    EXPECT_EQ(number(std::string("s:") + p[1] + "()"), 0.10000000149011612);
  }
  // Whole numbers pass through the float fields unchanged.
  ASSERT_EQ(run("s:setTexX(3) s:setTexY(4)"), "");
  EXPECT_EQ(sprite().texX, 3.f);
  EXPECT_EQ(sprite().texY, 4.f);
  // Setters return nothing.
  EXPECT_EQ(number("select('#', s:setWidth(16))"), 0);
  EXPECT_EQ(number("select('#', s:getWidth())"), 1);
}

TEST_F(SpriteScript, BadArgumentsRaiseAndChangeNothing) {
  ASSERT_EQ(run("s:setWidth(7)"), "");
  EXPECT_NE(run("s:setWidth()").find("number expected, got no value"), std::string::npos);
  EXPECT_NE(run("s:setWidth('wide')").find("number expected, got string"), std::string::npos);
  // The dot call passes 3 as self, so the self check rejects the call before the width argument is
  // read.
  EXPECT_NE(run("s.setWidth(3)").find("tavoSprite expected, got number"), std::string::npos);
  // None of the failed calls touched width, which keeps the 7 set first.
  EXPECT_EQ(sprite().width, 7.f);
}
