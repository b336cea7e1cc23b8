// Script methods of the real classes, called every way a script can: the
// argument errors they raise, and temporaries that allocate during the call.
#include <gtest/gtest.h>

#include <string>

#include "LuaTestState.h"
#include "app/ClassLists.h"

namespace {

class MethodCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    registerCoreClasses(L);
    registerAppClasses(L);
  }
  tavotest::LuaTestState lua;
  lua_State* const L = lua.L;
};

// Arguments are counted without the object and named by the method, however
// it was called; a bad self only when the object is wrong; constructors count
// their own arguments and name the class.
TEST_F(MethodCalls, ArgumentErrorsCountWithoutTheObjectAndNameTheMethod) {
  ASSERT_EQ(lua.run("a, q, s = tavoAnalytics(), tavoParseQuery('X'), tavoSprite()"), "");
  struct Case {
    const char* code;
    const char* error;
  } cases[] = {
      // Colon form.
      {"a:logEvent(nil)", "t:1: bad argument #1 to 'logEvent' (string expected, got nil)"},
      {"q:whereKeyEqualsObject('k', 5)", "t:1: bad argument #2 to 'whereKeyEqualsObject' (tavoParseObject expected, got number)"},
      {"s:setWidth('wide')", "t:1: bad argument #1 to 'setWidth' (number expected, got string)"},
      {"tavoSprite():setIndex()", "t:1: bad argument #1 to 'setIndex' (number expected, got no value)"},
      {"tavoColor(1, 2, 3):set(1, 2)", "t:1: bad argument #3 to 'set' (number expected, got no value)"},
      // Dot form with the object.
      {"a.logEvent(a, {})", "t:1: bad argument #1 to 'logEvent' (string expected, got table)"},
      {"q.whereKeyEqualsObject(q, 'k', q)", "t:1: bad argument #2 to 'whereKeyEqualsObject' (tavoParseObject expected, got userdata)"},
      // Through pcall, where the library itself finds no name.
      {"local ok, e = pcall(a.logEvent, a, nil) error(e, 0)", "bad argument #1 to 'logEvent' (string expected, got nil)"},
      {"local ok, e = pcall(q.whereKeyEqualsObject, q, 'k') error(e, 0)",
       "bad argument #2 to 'whereKeyEqualsObject' (tavoParseObject expected, got no value)"},
      {"local ok, e = pcall(s.setWidth, s) error(e, 0)", "bad argument #1 to 'setWidth' (number expected, got no value)"},
      // The object wrong or missing.
      {"a.logEvent('start')", "t:1: calling 'logEvent' on bad self (tavoAnalytics expected, got string)"},
      {"a.logEvent(q, 'start')", "t:1: calling 'logEvent' on bad self (tavoAnalytics expected, got userdata)"},
      {"local ok, e = pcall(q.whereKeyEqualsObject) error(e, 0)",
       "calling 'whereKeyEqualsObject' on bad self (tavoParseQuery expected, got no value)"},
      {"s.getWidth()", "t:1: calling 'getWidth' on bad self (tavoSprite expected, got no value)"},
      // Constructors, in every call form.
      {"tavoLine()", "t:1: bad argument #1 to 'tavoLine' (tavoImage expected, got no value)"},
      {"tavoSpriteSheet:new(3, 100, 1)", "t:1: bad argument #4 to 'tavoSpriteSheet' (number expected, got no value)"},
      {"tavoParseQuery.new('X')", "t:1: bad argument #1 to 'tavoParseQuery' (string expected, got no value)"},
      {"local ok, e = pcall(tavoColor, 1, 2) error(e, 0)", "bad argument #3 to 'tavoColor' (number expected, got no value)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(lua.run(c.code), c.error);
  }
}

// A temporary's box is held only by the call; the member turns a number into
// a string (an allocation, so a collection step) before it writes to its
// object. Under AddressSanitizer a box collected during its call would show.
TEST_F(MethodCalls, TemporaryThatAllocatesDuringItsCallStaysAlive) {
  ASSERT_EQ(lua.run("collectgarbage('setpause', 0) collectgarbage('setstepmul', 100000) "
                    "for i = 1, 3000 do tavoOscMessage():setAddress(i + 0.5) tavoSprite():setIndex(i) end "
                    "collectgarbage('setpause', 200) collectgarbage('setstepmul', 200)"),
            "");
  lua.collect();
}

}  // namespace
