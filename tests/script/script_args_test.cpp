// Optional number arguments take numbers and numeric strings, nothing else.
#include <gtest/gtest.h>

#include "script/ScriptArgs.h"

// Eight positions are read against seven values, so position 8 is absent. Padded and hex numeric
// strings convert just as lua_isnumber accepts them, and everything else takes the default -1.
TEST(ScriptArgs, OptionalNumbersAcceptWhatLuaCallsANumber) {
  lua_State* L = luaL_newstate();
  ASSERT_EQ(luaL_dostring(L, "return 3.7, '4.5', ' 0x10 ', 'abc', nil, true, {}"), 0);
  const double want[] = {3.7, 4.5, 16, -1, -1, -1, -1, -1};  // position 8: no value
  for (int i = 1; i <= 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(optNumber(L, i, -1), want[i - 1]);
    EXPECT_EQ(optInt(L, i, -1), truncToInt(want[i - 1]));
    EXPECT_EQ(optNumber(L, i, -1) != -1, lua_isnumber(L, i) != 0);
  }
  // Negatives and NaN clamp to 0, fractions truncate, and values too large clamp to 4294967295.
  EXPECT_EQ(truncToUint32(-5), 0u);
  EXPECT_EQ(truncToUint32(99.9), 99u);
  EXPECT_EQ(truncToUint32(1e12), 4294967295u);
  EXPECT_EQ(truncToUint32(0.0 / 0.0), 0u);
  lua_close(L);
}
