// The shared number conversion: defined for every double, truncating toward
// zero, saturating out of range; optional arguments accept numeric strings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "LuaTestState.h"
#include "script/ScriptArgs.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kMax = std::numeric_limits<int>::max();
constexpr int kMin = std::numeric_limits<int>::min();

// NaN gives 0, and values beyond int saturate: 2147483647.5 gives kMax and -2147483648.9 gives
// kMin, while 2147483646.9 truncates to 2147483646.
TEST(NumberTest, TruncToInt) {
  struct Case {
    double in;
    int out;
  } cases[] = {
      {0.0, 0},
      {-0.0, 0},
      {1.9, 1},
      {-1.9, -1},
      {-0.5, 0},
      {kNaN, 0},
      {-kNaN, 0},
      {kInf, kMax},
      {-kInf, kMin},
      {1e300, kMax},
      {-1e300, kMin},
      {2147483647.0, kMax},
      {2147483647.5, kMax},
      {2147483648.0, kMax},
      {2147483646.9, 2147483646},
      {-2147483648.0, kMin},
      {-2147483648.9, kMin},
      {-2147483647.9, -2147483647},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(truncToInt(c.in), c.out);
  }
}

// The value is truncated toward zero (saturating) and then wrapped to 0..255: 257.9 becomes 257
// and then 1, and -257 becomes 255; 1e10 saturates to kMax, whose low byte is 255, and -1e10
// saturates to kMin, whose low byte is 0, so the infinities match them.
TEST(NumberTest, ColorChannelKeepsLowEightBits) {
  struct Case {
    double in;
    int out;
  } cases[] = {
      {0, 0},     {255, 255},   {255.9, 255}, {256, 0},   {257.9, 1},   {-1, 255},
      {-0.9, 0},  {-256, 0},    {-257, 255},  {kNaN, 0},  {kInf, 255},  {-kInf, 0},
      {1e10, 255}, {-1e10, 0}, {128.5, 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(colorChannel(c.in), c.out);
  }
}

// One optional argument at slot 1, pushed by a small function.
struct OptCase {
  const char* what;
  std::function<void(lua_State*)> push;
  // The expected results when 9.5 and 9 are the defaults; "NaN" stores std::nan, which is checked
  // with isnan.
  double number;  // optNumber with default 9.5
  int integer;    // optInt with default 9
};

TEST(NumberTest, OptionalArguments) {
  const OptCase cases[] = {
      {"none", [](lua_State*) {}, 9.5, 9},
      {"nil", [](lua_State* L) { lua_pushnil(L); }, 9.5, 9},
      {"number", [](lua_State* L) { lua_pushnumber(L, 2.5); }, 2.5, 2},
      {"negative", [](lua_State* L) { lua_pushnumber(L, -1.9); }, -1.9, -1},
      {"NaN", [](lua_State* L) { lua_pushnumber(L, kNaN); }, std::nan(""), 0},
      {"huge", [](lua_State* L) { lua_pushnumber(L, 1e20); }, 1e20, kMax},
      {"-inf", [](lua_State* L) { lua_pushnumber(L, -kInf); }, -kInf, kMin},
      {"numeric string", [](lua_State* L) { lua_pushstring(L, "3.75"); }, 3.75, 3},
      {"negative string", [](lua_State* L) { lua_pushstring(L, " -7.8 "); }, -7.8, -7},
      {"hex string", [](lua_State* L) { lua_pushstring(L, "0x10"); }, 16, 16},
      {"spaced hex string", [](lua_State* L) { lua_pushstring(L, " 0x10 "); }, 16, 16},
      {"word", [](lua_State* L) { lua_pushstring(L, "abc"); }, 9.5, 9},
      {"empty string", [](lua_State* L) { lua_pushstring(L, ""); }, 9.5, 9},
      {"boolean", [](lua_State* L) { lua_pushboolean(L, 1); }, 9.5, 9},
      {"table", [](lua_State* L) { lua_newtable(L); }, 9.5, 9},
  };
  tavotest::LuaTestState lua;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The stack is emptied first so slot 1 holds only what push left there; the "none" case leaves
    // slot 1 absent.
    lua_settop(lua.L, 0);
    c.push(lua.L);
    const double n = optNumber(lua.L, 1, 9.5);
    if (std::isnan(c.number))
      EXPECT_TRUE(std::isnan(n));
    else
      EXPECT_EQ(n, c.number);
    EXPECT_EQ(optInt(lua.L, 1, 9), c.integer);
    // Used exactly when Lua calls the argument a number.
    EXPECT_EQ(lua_isnumber(lua.L, 1) != 0, n != 9.5);
  }
}

// Negatives and NaN give 0, and values above the uint32 range saturate to 4294967295.
TEST(NumberTest, TruncToUint32) {
  const struct {
    double in;
    uint32_t out;
  } cases[] = {
      {-5, 0u}, {-0.5, 0u}, {0, 0u}, {99.9, 99u}, {4294967294.9, 4294967294u}, {1e12, 4294967295u},
      {kInf, 4294967295u}, {-kInf, 0u}, {kNaN, 0u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(truncToUint32(c.in), c.out);
  }
}

int checkIntFromSlot1(lua_State* L) {
  // Exposes checkInt to Lua code by pushing its result as an integer.
  lua_pushinteger(L, checkInt(L, 1));
  return 1;
}

TEST(NumberTest, CheckIntTruncatesOrRaises) {
  tavotest::LuaTestState lua;
  lua_register(lua.L, "checkInt", checkIntFromSlot1);
  EXPECT_EQ(lua.eval("return checkInt(-5.7)"), "-5");
  EXPECT_EQ(lua.eval("return checkInt('12.9')"), "12");
  EXPECT_EQ(lua.eval("return checkInt(1e30)"), std::to_string(kMax));
  EXPECT_EQ(lua.eval("return checkInt(0/0)"), "0");
  // Assigning to a local keeps the call as an expression, so the argument error from the checker
  // surfaces as the result.
  EXPECT_EQ(lua.eval("local v = checkInt({}) return v"), "error: t:1: bad argument #1 to 'checkInt' (number expected, got table)");
}

int checkFloatFromSlot1(lua_State* L) {
  // The value is narrowed to float and widened back, so 0.1 shows as 0.10000000149012, 1e39
  // overflows to inf, and -1e-50 underflows to -0.
  lua_pushnumber(L, double(checkFloat(L, 1)));
  return 1;
}

// The colour from slot 2 on, so slot 1 shows that narg is honoured.
int optColorFromSlot2(lua_State* L) {
  // Reads r, g, b and a from slots 2 to 5, with 255 where a slot is absent or not a number: 300.9
  // wraps to 44, 'x' and true default to 255, ' 0x10 ' gives 16, NaN gives 0 and -256.5 gives 0.
  const ofColor c = optColor(L, 2);
  lua_pushfstring(L, "%d %d %d %d", int(c.r), int(c.g), int(c.b), int(c.a));
  return 1;
}

TEST(NumberTest, FloatAndColorReaders) {
  tavotest::LuaTestState lua;
  lua_register(lua.L, "checkFloat", checkFloatFromSlot1);
  lua_register(lua.L, "optColor", optColorFromSlot2);
  const struct {
    const char* code;
    const char* out;
  } cases[] = {
      {"return checkFloat(0.1)", "0.10000000149012"},
      {"return checkFloat(' 2.5 ')", "2.5"},
      {"return checkFloat(1e39)", "inf"},
      {"return checkFloat(-1e-50)", "-0"},
      {"local v = checkFloat(nil) return v", "error: t:1: bad argument #1 to 'checkFloat' (number expected, got nil)"},
      {"return optColor(7)", "255 255 255 255"},
      {"return optColor(7, 300.9, -1, 'x', '255')", "44 255 255 255"},
      {"return optColor(7, nil, ' 0x10 ', true, 128.9)", "255 16 255 128"},
      {"return optColor(7, 0/0, 1e10, -256.5, {})", "0 255 0 255"},
  };
  for (const auto& c : cases) EXPECT_EQ(lua.eval(c.code), c.out) << c.code;
}

}  // namespace
