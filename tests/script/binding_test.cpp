// The binding template driven from Lua on a bare state: construction forms,
// the shared class table, argument errors, boxing and ownership, collection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LuaTestState.h"
#include "script/ScriptBinding.h"

namespace {

// Records its constructor arguments; counts live objects and releases.
struct Probe {
  static const char className[];
  static const ScriptBinding<Probe>::MemberEntry methods[];
  static inline int alive = 0;
  static inline int released = 0;

  explicit Probe(lua_State* L) {
    ++alive;
    for (int i = 1; i <= lua_gettop(L); ++i) args.push_back(lua_tonumber(L, i));
  }
  virtual ~Probe() {
    --alive;
    ++released;
  }

  int ctorArgs(lua_State* L) {
    for (double a : args) lua_pushnumber(L, a);
    return static_cast<int>(args.size());
  }
  int add(lua_State* L) {
    lua_pushnumber(L, checkNumber(L, 2) + checkNumber(L, 3));
    return 1;
  }
  int argCount(lua_State* L) {
    lua_pushinteger(L, lua_gettop(L) - 1);
    return 1;
  }
  int nothing(lua_State*) { return 0; }
  // Takes another Probe as its first argument, as class code does.
  int same(lua_State* L) {
    lua_pushboolean(L, ScriptBinding<Probe>::check(L, 2) == this);
    return 1;
  }

  std::vector<double> args;
};
const char Probe::className[] = "Probe";
const ScriptBinding<Probe>::MemberEntry Probe::methods[] = {
    {"ctorArgs", &Probe::ctorArgs}, {"add", &Probe::add},   {"argCount", &Probe::argCount},
    {"nothing", &Probe::nothing},   {"same", &Probe::same}, {nullptr, nullptr},
};

// A native subtype bound as a class of its own: no inheritance on the Lua side.
struct Derived : Probe {
  static const char className[];
  static const ScriptBinding<Derived>::MemberEntry methods[];
  explicit Derived(lua_State* L) : Probe(L) {}
  int ping(lua_State* L) {
    lua_pushstring(L, "pong");
    return 1;
  }
};
const char Derived::className[] = "Derived";
const ScriptBinding<Derived>::MemberEntry Derived::methods[] = {{"ping", &Derived::ping}, {nullptr, nullptr}};

// No script methods at all.
struct Bare {
  static const char className[];
  static const ScriptBinding<Bare>::MemberEntry methods[];
  static inline int released = 0;
  explicit Bare(lua_State*) {}
  ~Bare() { ++released; }
};
const char Bare::className[] = "Bare";
const ScriptBinding<Bare>::MemberEntry Bare::methods[] = {{nullptr, nullptr}};

// A constructor that raises on a missing argument; counts its own allocations.
struct Strict {
  static const char className[];
  static const ScriptBinding<Strict>::MemberEntry methods[];
  static inline int allocs = 0;
  static inline int frees = 0;
  static void* operator new(std::size_t n) {
    ++allocs;
    return ::operator new(n);
  }
  static void operator delete(void* p) {
    ++frees;
    ::operator delete(p);
  }
  explicit Strict(lua_State* L) : label("strict"), value(checkNumber(L, 1)) {}
  std::string label;
  double value;
};
const char Strict::className[] = "Strict";
const ScriptBinding<Strict>::MemberEntry Strict::methods[] = {{nullptr, nullptr}};

// Never registered.
struct Ghost {
  static const char className[];
  static const ScriptBinding<Ghost>::MemberEntry methods[];
  explicit Ghost(lua_State*) {}
};
const char Ghost::className[] = "Ghost";
const ScriptBinding<Ghost>::MemberEntry Ghost::methods[] = {{nullptr, nullptr}};

std::string pointerText(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

class BindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Probe::alive = Probe::released = 0;
    Bare::released = 0;
    Strict::allocs = Strict::frees = 0;
    ScriptBinding<Probe>::Register(L);
    ScriptBinding<Derived>::Register(L);
    ScriptBinding<Bare>::Register(L);
    ScriptBinding<Strict>::Register(L);
  }

  tavotest::LuaTestState lua;
  lua_State* const L = lua.L;
};

TEST_F(BindingTest, RegisterLeavesTheStackAsItWas) {
  lua_pushinteger(L, 1);
  lua_pushinteger(L, 2);
  ScriptBinding<Probe>::Register(L);
  EXPECT_EQ(lua_gettop(L), 2);
  EXPECT_EQ(lua_tointeger(L, 2), 2);
}

TEST_F(BindingTest, ConstructorCallForms) {
  struct Case {
    const char* expr;
    const char* args;
  } cases[] = {
      {"Probe(1, 2)", "1,2"},
      {"Probe:new(1, 2)", "1,2"},
      {"Probe.new(1, 2)", "2"},  // the dot form's first argument is lost
      {"Probe.new(1)", ""},
      {"Probe.new()", ""},  // nothing to drop
      {"Probe()", ""},
      {"Probe(7):new(1, 2)", "1,2"},
      {"Probe(7).new(1, 2)", "2"},
      {"Probe(7).new()", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expr);
    EXPECT_EQ(lua.eval(std::string("return table.concat({(") + c.expr + "):ctorArgs()}, ',')"), c.args);
  }
  lua.collect();
  EXPECT_EQ(Probe::alive, 0);
}

TEST_F(BindingTest, MethodsGetTheirOwnArgumentsAndReturnWhatTheyPush) {
  ASSERT_EQ(lua.run("o = Probe()"), "");
  EXPECT_EQ(lua.eval("return o:add(2, 3)"), "5");
  EXPECT_EQ(lua.eval("return o.add(o, 2, 3)"), "5");
  EXPECT_EQ(lua.eval("return o:argCount(1, 2, 3)"), "3");
  EXPECT_EQ(lua.eval("return o:argCount()"), "0");
  EXPECT_EQ(lua.eval("return select('#', o:nothing())"), "0");
  EXPECT_EQ(lua.eval("return o:same(o)"), "true");
  EXPECT_EQ(lua.eval("return o:same(Probe())"), "false");
}

TEST_F(BindingTest, FieldsAndMethodsLiveInTheClassTable) {
  ASSERT_EQ(lua.run("a, b = Probe(), Probe()"), "");
  EXPECT_EQ(lua.eval("return a.nobody"), "nil");
  EXPECT_EQ(lua.eval("return a.new == Probe.new and type(Probe.new) == 'function'"), "true");
  EXPECT_EQ(lua.eval("return getmetatable(a) == Probe and getmetatable(b) == Probe"), "true");

  ASSERT_EQ(lua.run("a.x = 5"), "");
  EXPECT_EQ(lua.eval("return b.x"), "5");
  EXPECT_EQ(lua.eval("return Probe.x"), "5");
  EXPECT_EQ(lua.eval("return rawget(Probe, 'x')"), "5");

  // A function stored on the class table is a method of every object.
  ASSERT_EQ(lua.run("function Probe:twice(v) return self:add(v, v) end"), "");
  EXPECT_EQ(lua.eval("return b:twice(4)"), "8");

  ASSERT_EQ(lua.run("a.add = nil"), "");
  EXPECT_EQ(lua.eval("return b.add"), "nil");
  EXPECT_EQ(lua.eval("return Probe.add"), "nil");
  EXPECT_EQ(lua.eval("return Probe(1).add"), "nil");
  EXPECT_EQ(lua.eval("return a.argCount ~= nil"), "true");  // the rest stay
}

TEST_F(BindingTest, PrintsClassNameAndNativeAddress) {
  auto native = std::make_unique<Probe>(L);
  ScriptBinding<Probe>::push(L, native.get(), false);
  lua_setfield(L, LUA_GLOBALSINDEX, "n");
  EXPECT_EQ(lua.eval("return tostring(n)"), "Probe (" + pointerText(native.get()) + ")");
  EXPECT_THAT(lua.eval("return tostring(Probe())"), ::testing::MatchesRegex("Probe \\(0x[0-9a-f]+\\)"));
  EXPECT_THAT(lua.eval("return tostring(Bare())"), ::testing::MatchesRegex("Bare \\(0x[0-9a-f]+\\)"));
}

// Arguments are counted without the object, and named by the method's own
// name however it was called; only a wrong or missing object is a bad self.
TEST_F(BindingTest, ArgumentErrors) {
  struct Case {
    const char* code;
    const char* error;
  } cases[] = {
      // Colon form.
      {"local o = Probe() o:add(1)", "t:1: bad argument #2 to 'add' (number expected, got no value)"},
      {"local o = Probe() o:add('x', 1)", "t:1: bad argument #1 to 'add' (number expected, got string)"},
      {"local o = Probe() o:same(Derived())", "t:1: bad argument #1 to 'same' (Probe expected, got userdata)"},
      // Dot form with the object.
      {"local o = Probe() o.same(o, 3)", "t:1: bad argument #1 to 'same' (Probe expected, got number)"},
      {"local o = Probe() o.add(o, 1, {})", "t:1: bad argument #2 to 'add' (number expected, got table)"},
      // Through pcall, where the library finds no name.
      {"local o = Probe() local ok, e = pcall(o.add, o, nil, 1) error(e, 0)",
       "bad argument #1 to 'add' (number expected, got nil)"},
      {"local ok, e = pcall(Probe.add) error(e, 0)", "calling 'add' on bad self (Probe expected, got no value)"},
      // Stored under another name: still the member's name.
      {"local o = Probe() o.getWidth = o.add o:getWidth(1)", "t:1: bad argument #2 to 'add' (number expected, got no value)"},
      // The object itself wrong or missing: dot form without it, another
      // type, another class (even when its native type derives).
      {"Probe.add(3)", "t:1: calling 'add' on bad self (Probe expected, got number)"},
      {"local o = Probe() o.add()", "t:1: calling 'add' on bad self (Probe expected, got no value)"},
      {"Probe.add('x')", "t:1: calling 'add' on bad self (Probe expected, got string)"},
      {"Probe.add(Derived())", "t:1: calling 'add' on bad self (Probe expected, got userdata)"},
      {"Derived.ping(Probe())", "t:1: calling 'ping' on bad self (Derived expected, got userdata)"},
      {"local t = {add = Probe.add} t:add(1, 2)", "t:1: calling 'add' on bad self (Probe expected, got table)"},
      {"Derived.add = Probe.add local d = Derived() d:add(1, 2)", "t:1: calling 'add' on bad self (Probe expected, got userdata)"},
      // Constructors count their own arguments and name the class, in every
      // call form.
      {"Strict()", "t:1: bad argument #1 to 'Strict' (number expected, got no value)"},
      {"Strict:new('x')", "t:1: bad argument #1 to 'Strict' (number expected, got string)"},
      {"Strict.new(5)", "t:1: bad argument #1 to 'Strict' (number expected, got no value)"},
      {"local ok, e = pcall(Strict, {}) error(e, 0)", "bad argument #1 to 'Strict' (number expected, got table)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(lua.run(c.code), c.error);
  }
}

TEST_F(BindingTest, ConstructorErrorFreesTheHalfBuiltObject) {
  EXPECT_THAT(lua.run("Strict()"), ::testing::HasSubstr("(number expected, got no value)"));
  EXPECT_THAT(lua.run("Strict.new(5)"), ::testing::HasSubstr("(number expected, got no value)"));
  EXPECT_EQ(Strict::allocs, 2);
  EXPECT_EQ(Strict::frees, 2);
  ASSERT_EQ(lua.run("s = Strict(3)"), "");
  EXPECT_EQ(Strict::allocs, 3);
  ASSERT_EQ(lua.run("s = nil"), "");
  lua.collect();
  EXPECT_EQ(Strict::frees, 3);
}

TEST_F(BindingTest, SamePointerIsSameValue) {
  auto native = std::make_unique<Probe>(L);
  ScriptBinding<Probe>::push(L, native.get(), false);
  lua_setfield(L, LUA_GLOBALSINDEX, "a");
  ScriptBinding<Probe>::push(L, native.get(), false);
  lua_setfield(L, LUA_GLOBALSINDEX, "b");
  EXPECT_EQ(lua.eval("return a == b and rawequal(a, b)"), "true");
}

TEST_F(BindingTest, RepeatedPushAllocatesNothing) {
  auto native = std::make_unique<Probe>(L);
  ScriptBinding<Probe>::push(L, native.get(), false);  // the live box
  lua_gc(L, LUA_GCSTOP, 0);
  const int before = lua_gc(L, LUA_GCCOUNTB, 0) + 1024 * lua_gc(L, LUA_GCCOUNT, 0);
  for (int i = 0; i < 1000; ++i) {
    ScriptBinding<Probe>::push(L, native.get(), i % 2 == 0);
    lua_pop(L, 1);
  }
  EXPECT_EQ(lua_gc(L, LUA_GCCOUNTB, 0) + 1024 * lua_gc(L, LUA_GCCOUNT, 0), before);
  lua_gc(L, LUA_GCRESTART, 0);
  lua_settop(L, 0);
}

TEST_F(BindingTest, PushLeavesTheBoxAloneInItsSlot) {
  Probe* p = new Probe(L);
  lua_pushinteger(L, 7);
  EXPECT_EQ(ScriptBinding<Probe>::push(L, p, true), 2);
  EXPECT_EQ(lua_gettop(L), 2);
  EXPECT_EQ(ScriptBinding<Probe>::push(L, p, false), 3);
  EXPECT_EQ(lua_gettop(L), 3);
  EXPECT_TRUE(lua_rawequal(L, 2, 3));
  EXPECT_EQ(ScriptBinding<Probe>::check(L, 3), p);
  EXPECT_EQ(lua_tointeger(L, 1), 7);
  lua_settop(L, 0);
}

TEST_F(BindingTest, FirstPushDecidesOwnership) {
  // Owned first: the later not-owned push changes nothing; released once.
  Probe* owned = new Probe(L);
  ScriptBinding<Probe>::push(L, owned, true);
  ScriptBinding<Probe>::push(L, owned, false);
  lua_settop(L, 0);
  lua.collect();
  EXPECT_EQ(Probe::released, 1);
  lua.collect();
  EXPECT_EQ(Probe::released, 1);

  // Not owned first: the later owned push changes nothing; never released.
  auto kept = std::make_unique<Probe>(L);
  ScriptBinding<Probe>::push(L, kept.get(), false);
  ScriptBinding<Probe>::push(L, kept.get(), true);
  lua_settop(L, 0);
  lua.collect();
  EXPECT_EQ(Probe::released, 1);

  // Its box is gone, so a new push makes a new box, this time owning.
  ScriptBinding<Probe>::push(L, kept.release(), true);
  lua_settop(L, 0);
  lua.collect();
  EXPECT_EQ(Probe::released, 2);
  EXPECT_EQ(Probe::alive, 0);
}

TEST_F(BindingTest, ScriptObjectsAreReleasedOnceWhenUnreachable) {
  ASSERT_EQ(lua.run("a = Probe() b = a do local c = Probe() end"), "");
  lua.collect();
  EXPECT_EQ(Probe::released, 1);
  ASSERT_EQ(lua.run("a = nil"), "");
  lua.collect();
  EXPECT_EQ(Probe::released, 1);  // b still holds it
  ASSERT_EQ(lua.run("b = nil"), "");
  lua.collect();
  lua.collect();
  EXPECT_EQ(Probe::released, 2);
  EXPECT_EQ(Probe::alive, 0);
}

// The finalizer reached by a script (debug.getmetatable gives the real
// metatable) checks what it is given: anything but a box of its own class is
// an argument error, and a box it already released stays released.
TEST_F(BindingTest, FinalizerCalledByAScriptChecksItsArgument) {
  ASSERT_EQ(lua.run("p = Probe() d = Derived() gc = debug.getmetatable(p).__gc"), "");
  for (const char* arg : {"1", "nil", "{}", "'x'", "d", "newproxy()", "coroutine.create(print)"}) {
    SCOPED_TRACE(arg);
    EXPECT_THAT(lua.run(std::string("gc(") + arg + ")"), ::testing::HasSubstr("Probe expected"));
  }
  EXPECT_THAT(lua.run("gc()"), ::testing::HasSubstr("Probe expected, got no value"));
  EXPECT_EQ(Probe::released, 0);
  EXPECT_EQ(lua.eval("return d:ping()"), "pong");
  ASSERT_EQ(lua.run("gc(p) gc(p)"), "");
  EXPECT_EQ(Probe::released, 1);
  EXPECT_THAT(lua.run("p:nothing()"), ::testing::HasSubstr("Probe already released"));
  ASSERT_EQ(lua.run("p = nil d = nil"), "");
  lua.collect();
  EXPECT_EQ(Probe::released, 2);
}

TEST_F(BindingTest, PushOfNullIsNil) {
  lua_pushinteger(L, 1);
  EXPECT_EQ(ScriptBinding<Probe>::push(L, nullptr, true), 0);
  EXPECT_EQ(lua_gettop(L), 2);
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_settop(L, 0);
}

TEST_F(BindingTest, PushOfUnregisteredClassRaises) {
  Ghost ghost(L);
  auto pushGhost = [](lua_State* S) -> int {
    ScriptBinding<Ghost>::push(S, static_cast<Ghost*>(lua_touserdata(S, 1)), false);
    return 0;
  };
  ASSERT_NE(lua_cpcall(L, pushGhost, &ghost), 0);
  EXPECT_STREQ(lua_tostring(L, -1), "Ghost missing metatable");
  lua_settop(L, 0);
}

TEST_F(BindingTest, SecondRegistrationReplacesTheClassTableAndKeepsTheCache) {
  auto kept = std::make_unique<Probe>(L);
  ScriptBinding<Probe>::push(L, kept.get(), false);
  lua_setfield(L, LUA_GLOBALSINDEX, "k");
  ASSERT_EQ(lua.run("first = Probe a = Probe(1)"), "");

  ScriptBinding<Probe>::Register(L);
  EXPECT_EQ(lua_gettop(L), 0);

  EXPECT_EQ(lua.eval("return Probe ~= first"), "true");
  EXPECT_EQ(lua.eval("return getmetatable(a) == Probe and getmetatable(k) == Probe"), "true");
  EXPECT_EQ(lua.eval("return a:add(1, 2)"), "3");
  EXPECT_EQ(lua.eval("return table.concat({Probe(4, 5):ctorArgs()}, ',')"), "4,5");
  ASSERT_EQ(lua.run("a.x = 1"), "");
  EXPECT_EQ(lua.eval("return Probe.x"), "1");
  EXPECT_EQ(lua.eval("return first.x"), "nil");

  // The box cache and the not-owned set survive: same box, still not owned.
  ScriptBinding<Probe>::push(L, kept.get(), true);
  lua_getfield(L, LUA_GLOBALSINDEX, "k");
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  lua_settop(L, 0);
  ASSERT_EQ(lua.run("k = nil a = nil"), "");
  lua.collect();
  EXPECT_EQ(Probe::alive, 1);  // only kept
}

TEST_F(BindingTest, ClassWithoutMethodsConstructsPrintsAndCollects) {
  ASSERT_EQ(lua.run("a = Bare() b = Bare:new() c = Bare.new()"), "");
  EXPECT_EQ(lua.eval("return getmetatable(a) == Bare and type(Bare.new) == 'function'"), "true");
  EXPECT_EQ(lua.eval("return a ~= b and b ~= c"), "true");
  EXPECT_EQ(lua.eval("return a.anything"), "nil");
  ASSERT_EQ(lua.run("a, b, c = nil"), "");
  lua.collect();
  EXPECT_EQ(Bare::released, 3);
}

}  // namespace

namespace {
// Members and a constructor that fail with C++ exceptions, and one that
// raises a Lua error, which must pass through the binding unchanged.
struct Thrower {
  static const char className[];
  static const ScriptBinding<Thrower>::MemberEntry methods[];
  explicit Thrower(lua_State* L) {
    if (lua_toboolean(L, 1)) throw std::bad_alloc();
  }
  int allocFail(lua_State*) { throw std::bad_alloc(); }
  int fail(lua_State*) { throw std::runtime_error("the disk is on fire"); }
  int luaFail(lua_State* L) {
    std::string held = "a C++ object alive while the Lua error unwinds";
    return luaL_error(L, "plain Lua error (%d)", int(held.size() > 0));
  }
  int value(lua_State* L) {
    lua_pushnumber(L, 7);
    return 1;
  }
};
const char Thrower::className[] = "Thrower";
const ScriptBinding<Thrower>::MemberEntry Thrower::methods[] = {
    {"allocFail", &Thrower::allocFail}, {"fail", &Thrower::fail}, {"luaFail", &Thrower::luaFail},
    {"value", &Thrower::value},         {nullptr, nullptr},
};
}  // namespace

// A C++ exception leaving a method or constructor is a Lua error naming it and
// the reason; Lua errors raised inside a member are not caught on the way.
TEST(Binding, CppExceptionsBecomeLuaErrorsNamingTheMethod) {
  tavotest::LuaTestState lua;
  ScriptBinding<Thrower>::Register(lua.L);
  struct Case {
    const char* code;
    const char* error;
  } cases[] = {
      {"Thrower():allocFail()", "t:1: error in 'allocFail' (not enough memory)"},
      {"local o = Thrower() local ok, e = pcall(o.allocFail, o) error(e, 0)", "error in 'allocFail' (not enough memory)"},
      {"Thrower():fail()", "t:1: error in 'fail' (the disk is on fire)"},
      {"Thrower():luaFail()", "t:1: plain Lua error (1)"},
      {"local ok, e = pcall(function() Thrower():luaFail() end) error(e, 0)", "t:1: plain Lua error (1)"},
      {"Thrower(true)", "t:1: error in 'Thrower' (not enough memory)"},
      {"local ok, e = pcall(Thrower.new, nil, true) error(e, 0)", "error in 'Thrower' (not enough memory)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(lua.run(c.code), c.error);
  }
  EXPECT_EQ(lua.eval("return Thrower():value()"), "7");  // the state works on
  EXPECT_EQ(lua_gettop(lua.L), 0);
}

namespace {
// Knows which of its objects are alive, so a member can tell whether it runs
// on a released one.
struct Watched {
  static const char className[];
  static const ScriptBinding<Watched>::MemberEntry methods[];
  static inline std::set<const Watched*> alive;
  static inline int usedAfterRelease = 0;
  explicit Watched(lua_State*) { alive.insert(this); }
  ~Watched() { alive.erase(this); }
  int take(lua_State* L) {
    checkString(L, 2);  // a number argument is turned into a string: an allocation
    lua_newtable(L);         // and another
    lua_pop(L, 1);
    if (!alive.count(this)) ++usedAfterRelease;
    return 0;
  }
  int value(lua_State* L) {
    lua_pushnumber(L, 7);
    return 1;
  }
  int call(lua_State* L) {  // runs script code in the middle of a method
    lua_call(L, lua_gettop(L) - 2, 0);
    if (!alive.count(this)) ++usedAfterRelease;
    return 0;
  }
};
const char Watched::className[] = "Watched";
const ScriptBinding<Watched>::MemberEntry Watched::methods[] = {
    {"take", &Watched::take}, {"value", &Watched::value}, {"call", &Watched::call}, {nullptr, nullptr}};
}  // namespace

// A temporary object whose only reference is the call itself stays alive
// while its method allocates under a collector that runs at every step.
TEST(Binding, ObjectOfATemporaryBoxOutlivesItsOwnMethodCall) {
  tavotest::LuaTestState lua;
  ScriptBinding<Watched>::Register(lua.L);
  ASSERT_EQ(lua.run("collectgarbage('setpause', 0) collectgarbage('setstepmul', 100000) "
                    "for i = 1, 5000 do Watched():take(i + 0.5) end "
                    "collectgarbage('setpause', 200) collectgarbage('setstepmul', 200)"),
            "");
  EXPECT_EQ(Watched::usedAfterRelease, 0);
  lua.collect();
  EXPECT_TRUE(Watched::alive.empty());  // nothing holds them once the calls returned
}

// A finalizer that runs in the same collection can still reach a collected
// box; using it is refused instead of reaching the released object.
TEST(Binding, ReleasedObjectReachedFromAFinalizerIsRefused) {
  tavotest::LuaTestState lua;
  ScriptBinding<Watched>::Register(lua.L);
  ASSERT_EQ(lua.run("do local p = newproxy(true) local w = Watched() "
                    "getmetatable(p).__gc = function() ok, err = pcall(function() return w:value() end) end end "
                    "collectgarbage() collectgarbage()"),
            "");
  EXPECT_EQ(lua.eval("return ok"), "false");
  EXPECT_NE(lua.eval("return err").find("Watched already released"), std::string::npos) << lua.eval("return err");
}

// Methods that run script code which calls methods again, deeper than a
// fresh stack's room, on temporaries, with errors on the way out.
TEST(Binding, NestedCallsOnTemporariesKeepEveryLevelAlive) {
  tavotest::LuaTestState lua;
  ScriptBinding<Watched>::Register(lua.L);
  ASSERT_EQ(lua.run("local function nest(n) if n > 0 then Watched():call(function() collectgarbage() nest(n - 1) end) end end "
                    "nest(100) "
                    "for i = 1, 50 do pcall(function() Watched():call(function() error('out') end) end) end "
                    "nest(3)"),
            "");
  EXPECT_EQ(Watched::usedAfterRelease, 0);
  lua.collect();
  EXPECT_TRUE(Watched::alive.empty());
}

namespace {
// Like Watched, with its book-keeping per thread: each thread runs its own state.
struct PerThread {
  static const char className[];
  static const ScriptBinding<PerThread>::MemberEntry methods[];
  static inline thread_local std::set<const PerThread*>* alive = nullptr;
  static inline thread_local int usedAfterRelease = 0;
  explicit PerThread(lua_State*) { alive->insert(this); }
  ~PerThread() { alive->erase(this); }
  int take(lua_State* L) {
    checkString(L, 2);  // allocates, and so may collect
    lua_newtable(L);
    lua_pop(L, 1);
    if (!alive->count(this)) ++usedAfterRelease;
    return 0;
  }
  int call(lua_State* L) {  // script code in the middle of a method
    lua_call(L, lua_gettop(L) - 2, 0);
    if (!alive->count(this)) ++usedAfterRelease;
    return 0;
  }
};
const char PerThread::className[] = "PerThread";
const ScriptBinding<PerThread>::MemberEntry PerThread::methods[] = {
    {"take", &PerThread::take}, {"call", &PerThread::call}, {nullptr, nullptr}};
}  // namespace

// States on different threads call methods at the same time: every call
// keeps its own box alive, whatever the other thread does.
TEST(Binding, StatesOnTwoThreadsKeepTheirOwnCallsAlive) {
  struct Result {
    std::string error;
    int usedAfterRelease = -1;
    std::size_t aliveAfter = 1;
  };
  auto work = [](Result& r) {
    std::set<const PerThread*> alive;
    PerThread::alive = &alive;
    {
      tavotest::LuaTestState lua;
      ScriptBinding<PerThread>::Register(lua.L);
      r.error = lua.run("collectgarbage('setpause', 0) collectgarbage('setstepmul', 100000) "
                        "local function nest(n) if n > 0 then PerThread():call(function() PerThread():take(n + 0.5) nest(n - 1) end) end end "
                        "for i = 1, 300 do nest(5) pcall(function() PerThread():take({}) end) end");
      lua.collect();
      r.aliveAfter = alive.size();
    }
    r.usedAfterRelease = PerThread::usedAfterRelease;
  };
  Result a, b;
  std::thread first(work, std::ref(a)), second(work, std::ref(b));
  first.join();
  second.join();
  for (const Result* r : {&a, &b}) {
    EXPECT_EQ(r->error, "");
    EXPECT_EQ(r->usedAfterRelease, 0);
    EXPECT_EQ(r->aliveAfter, 0u);
  }
}
