// The script colour: what its constructor and set store, as get reads it back.
#include <gtest/gtest.h>

#include <string>

#include "LuaTestState.h"
#include "render/tavoColor.h"

namespace {

class Color : public ::testing::Test {
 protected:
  // Each test gets a fresh Lua state with only the colour class registered.
  void SetUp() override { ScriptBinding<tavoColor>::Register(lua.L); }
  tavotest::LuaTestState lua;
};

}  // namespace

TEST_F(Color, ChannelsAreTheLowBitsOfTheTruncatedValues) {
  struct Case {
    const char* args;
    const char* got;
  };
  const Case cases[] = {
      {"255, 128, 0", "255 128 0 255"},                // alpha 255 when left out
      {"300, -1, 0", "44 255 0 255"},                  // low 8 bits
      {"1.9, -1.9, 256, 511.5", "1 255 0 255"},        // toward zero, then the low bits
      {"0/0, 1e300, -1e300, 7", "0 255 0 7"},          // NaN 0; huge values saturate
      {"'12', '13', ' 14 ', 'x'", "12 13 14 255"},     // numeric strings; alpha not a number
      {"0, 0, 0, nil", "0 0 0 255"},
  };
  // Each case goes through both the constructor and set on an existing 9, 9, 9, 9 colour, so set
  // must overwrite all four channels, including the default alpha of 255.
  for (const Case& c : cases) {
    const std::string args = c.args;
    EXPECT_EQ(lua.eval("return table.concat({tavoColor(" + args + "):get()}, ' ')"), c.got) << "new " << args;
    EXPECT_EQ(lua.eval("local k = tavoColor(9, 9, 9, 9) k:set(" + args + ") return table.concat({k:get()}, ' ')"),
              c.got)
        << "set " << args;
  }
}

TEST_F(Color, MissingChannelsAreArgumentErrorsAndChangeNothing) {
  EXPECT_NE(lua.run("tavoColor(1, 2)").find("bad argument #3"), std::string::npos);
  EXPECT_NE(lua.run("tavoColor()").find("bad argument #1"), std::string::npos);
  ASSERT_EQ(lua.run("k = tavoColor(1, 2, 3, 4)"), "");
  // The failed set leaves the stored channels unchanged, as the get below reads 1 2 3 4.
  EXPECT_NE(lua.run("k:set(5, 6, 'seven')").find("number expected, got string"), std::string::npos);
  EXPECT_EQ(lua.eval("return table.concat({k:get()}, ' ')"), "1 2 3 4");
  // set returns no values, while get returns exactly four.
  EXPECT_EQ(lua.eval("return select('#', k:set(1, 2, 3))"), "0");
  EXPECT_EQ(lua.eval("return select('#', k:get())"), "4");
}

TEST_F(Color, HoldsAToolkitColour) {
  ASSERT_EQ(lua.run("k = tavoColor(300, -1, 0)"), "");
  lua_getglobal(lua.L, "k");
  // The checked object binds as an ofColor, so these checks read the stored channels directly
  // rather than through get.
  const ofColor& c = *ScriptBinding<tavoColor>::check(lua.L, -1);
  EXPECT_EQ(c.r, 44);
  EXPECT_EQ(c.g, 255);
  EXPECT_EQ(c.b, 0);
  EXPECT_EQ(c.a, 255);
  lua_pop(lua.L, 1);
}
