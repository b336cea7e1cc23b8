// A native object that points to another script object keeps that object's
// box alive until it lets go, whatever the script does with its own reference.
#include <gtest/gtest.h>

#include "LuaTestState.h"
#include "script/ScriptBinding.h"
#include "script/ScriptRef.h"

namespace {

struct Held {
  static const char className[];
  static const ScriptBinding<Held>::MemberEntry methods[];
  static inline int alive = 0;
  explicit Held(lua_State* L) : value(luaL_optnumber(L, 1, 0)) { ++alive; }
  ~Held() {
    --alive;
    value = -1;
  }
  double value;
};
const char Held::className[] = "Held";
const ScriptBinding<Held>::MemberEntry Held::methods[] = {{nullptr, nullptr}};

struct Holder {
  static const char className[];
  static const ScriptBinding<Holder>::MemberEntry methods[];
  static inline int alive = 0;
  explicit Holder(lua_State*) { ++alive; }
  ~Holder() { --alive; }

  // Slot 1 is the Holder itself under the h:setHeld(x) call form, so the object to hold is in slot
  // 2; a non-Held argument there raises "bad argument #1", and the hold taken earlier stays in
  // place.
  int setHeld(lua_State* L) {
    held.set(L, 2);
    return 0;
  }
  // Reads through the native pointer, as drawing code does.
  int useHeld(lua_State* L) {
    // The ScriptRef tests false once it holds nothing, so after letGo the method returns no values
    // and the script sees nil.
    if (!held) return 0;
    lua_pushnumber(L, held->value);
    return 1;
  }
  int heldBox(lua_State* L) {
    // Pushes the box the script created, not a new one; the first test checks this because
    // tostring of the result starts with "Held (".
    held.pushBox(L);
    return 1;
  }
  int letGo(lua_State*) {
    held.reset();
    return 0;
  }

  // The held box stays uncollected across garbage collections until reset is called or this Holder
  // is itself collected.
  ScriptRef<Held> held;
};
const char Holder::className[] = "Holder";
const ScriptBinding<Holder>::MemberEntry Holder::methods[] = {
    {"setHeld", &Holder::setHeld},
    {"useHeld", &Holder::useHeld},
    {"heldBox", &Holder::heldBox},
    {"letGo", &Holder::letGo},
    {nullptr, nullptr},
};

class KeepAliveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counters are static and shared by all tests, so they are zeroed before each test
    // registers both classes.
    Held::alive = Holder::alive = 0;
    ScriptBinding<Held>::Register(L);
    ScriptBinding<Holder>::Register(L);
  }
  void collectMore() {
    for (int i = 0; i < 3; ++i) lua.collect();
  }

  tavotest::LuaTestState lua;
  lua_State* const L = lua.L;
};

TEST_F(KeepAliveTest, HeldObjectOutlivesTheScriptsReferenceUntilReset) {
  // x is local to the do block, so after the block ends only the holder's reference keeps the Held
  // alive.
  ASSERT_EQ(lua.run("h = Holder() do local x = Held(42) h:setHeld(x) end"), "");
  collectMore();
  // One live Held after several collection passes shows that the hold alone kept it.
  EXPECT_EQ(Held::alive, 1);
  EXPECT_EQ(lua.eval("return h:useHeld()"), "42");
  // The box handed back is the script's original object.
  EXPECT_EQ(lua.eval("return tostring(h:heldBox()):sub(1, 6)"), "Held (");

  // Releasing the hold lets the next collection free the Held, while the Holder stays alive
  // because h is still a global.
  ASSERT_EQ(lua.run("h:letGo()"), "");
  collectMore();
  EXPECT_EQ(Held::alive, 0);
  EXPECT_EQ(lua.eval("return h:useHeld()"), "nil");
  EXPECT_EQ(Holder::alive, 1);
}

TEST_F(KeepAliveTest, HolderCollectionLetsGo) {
  ASSERT_EQ(lua.run("h = Holder() h:setHeld(Held(7))"), "");
  collectMore();
  EXPECT_EQ(lua.eval("return h:useHeld()"), "7");
  // Dropping the only reference to the Holder lets it be collected, and its hold goes with it, so
  // both counts reach zero.
  ASSERT_EQ(lua.run("h = nil"), "");
  collectMore();
  EXPECT_EQ(Holder::alive, 0);
  EXPECT_EQ(Held::alive, 0);
}

TEST_F(KeepAliveTest, ReplacingTheHeldObjectReleasesTheOldOne) {
  ASSERT_EQ(lua.run("h = Holder() h:setHeld(Held(1)) h:setHeld(Held(2))"), "");
  collectMore();
  // The second setHeld replaced the first object, so Held(1) was collected and only Held(2)
  // remains.
  EXPECT_EQ(Held::alive, 1);
  EXPECT_EQ(lua.eval("return h:useHeld()"), "2");
  // Setting the same object again keeps exactly one hold on it.
  ASSERT_EQ(lua.run("local x = h:heldBox() h:setHeld(x) h:setHeld(x)"), "");
  ASSERT_EQ(lua.run("h:letGo()"), "");
  collectMore();
  EXPECT_EQ(Held::alive, 0);
}

TEST_F(KeepAliveTest, WrongArgumentKeepsTheEarlierHold) {
  ASSERT_EQ(lua.run("h = Holder() h:setHeld(Held(3))"), "");
  EXPECT_EQ(lua.run("h:setHeld(Holder())"), "t:1: bad argument #1 to 'setHeld' (Held expected, got userdata)");
  collectMore();
  EXPECT_EQ(lua.eval("return h:useHeld()"), "3");
}

// The hold is taken inside a coroutine that finishes and is collected before
// the holder lets go.
TEST_F(KeepAliveTest, HoldTakenInsideACoroutine) {
  // The hold is taken on the coroutine's own thread, and the value must still be readable after
  // that coroutine has finished and been collected.
  ASSERT_EQ(lua.run("h = Holder() "
                    "local co = coroutine.create(function() h:setHeld(Held(5)) end) "
                    "assert(coroutine.resume(co))"),
            "");
  collectMore();
  EXPECT_EQ(lua.eval("return h:useHeld()"), "5");
  ASSERT_EQ(lua.run("h = nil"), "");
  collectMore();
  EXPECT_EQ(Holder::alive, 0);
  EXPECT_EQ(Held::alive, 0);

  // An error raised after setHeld ends the coroutine, but the hold it took survives.
  ASSERT_EQ(lua.run("h = Holder() "
                    "local co = coroutine.create(function() h:setHeld(Held(6)) error('boom') end) "
                    "assert(not coroutine.resume(co))"),
            "");
  collectMore();
  EXPECT_EQ(lua.eval("return h:useHeld()"), "6");
  ASSERT_EQ(lua.run("h:letGo()"), "");
  collectMore();
  EXPECT_EQ(Held::alive, 0);
}

}  // namespace
