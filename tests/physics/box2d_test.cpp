// Worlds and rectangle bodies from scripts, stepped by the real component
// pass: construction, contacts and their callbacks, and what scripts may do
// inside those callbacks while the world is locked in its step.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Headless.h"
#include "PhysicsScene.h"
#include "physics/TavoBox2d.h"
#include "physics/TavoBox2dRect.h"

using tavotest::CaptureFd;

namespace {

// A listed world whose callbacks log "start A+B" / "end A+B" (names sorted:
// Box2D picks the fixture order); bodies of 20 x 20 pixels.
const char* kScene = R"(
  world = TavoBox2d()
  tavoComponentManager():addComponent(world)
  log = {}
  local function name(t) return t and t.name or "nil" end
  function names(a, b)
    local x, y = name(a), name(b)
    if x > y then x, y = y, x end
    return x .. "+" .. y
  end
  function record(kind) return function(a, b) log[#log + 1] = kind .. " " .. names(a, b) end end
  world:setStartCallback(record("start"))
  world:setEndCallback(record("end"))
  function body(name, x, y, density)
    local r = TavoBox2dRect(world, x, y, 10, 10, density or 1, 0, 0.5, false)
    if name then r:setData({name = name}) end
    return r
  end
  function logged() local s = table.concat(log, ", ") log = {} return s end
)";

// Each test starts from kScene already run, so `world` is listed and the `body`, `names`, `record`
// and `logged` helpers exist. Every later run must return "" to count as having worked.
class Box2dTest : public physicstest::PhysicsScene {
 protected:
  Box2dTest() {
    CaptureFd quiet(1);  // "data ref" lines
    EXPECT_EQ(run(kScene), "");
  }
  // Runs code with standard output captured; "" when it ran.
  std::string quiet(const std::string& code) {
    // The capture lasts until the function returns. It swallows what the bindings print on fd 1,
    // such as the "data ref store" and "data ref get" lines that setData and getData write.
    CaptureFd out(1);
    return run(code);
  }
  // The Lua `logged` joins the entries with ", " and then empties the log, so each call sees only
  // the callbacks since the previous call.
  std::string logged() { return eval("return logged()"); }
  template <typename T>
  T* native(const char* global) {
    // This touches the Lua stack outside run and eval, so it takes the same lock the host uses for
    // chunks.
    Poco::FastMutex::ScopedLock lock(*luaStateLockInstance());
    lua_getglobal(lua.L, global);
    T* obj = ScriptBinding<T>::check(lua.L, -1);
    // The pop leaves the stack as it was; AFailingCallbackIsLoggedAndCalledAgain checks that the
    // stack ends empty.
    lua_pop(lua.L, 1);
    return obj;
  }
  b2World* b2world() { return native<TavoBox2d>("world")->box2d.getWorld(); }
  // This becomes nullptr once a destroyed body has been removed by an update, as
  // DataAndDestroyedBodies relies on.
  b2Body* bodyOf(const char* global) { return native<TavoBox2dRect>(global)->shape->body; }
};

}  // namespace

// (The member tables are checked in registry_test.)
TEST_F(Box2dTest, ANewWorldsNameAndSettings) {
  EXPECT_EQ(native<TavoBox2d>("world")->name, "Box2dComponent");
  EXPECT_EQ(b2world()->GetGravity(), b2Vec2(0, 0));
  EXPECT_TRUE(b2world()->GetAllowSleeping());
  EXPECT_FLOAT_EQ(native<TavoBox2d>("world")->box2d.fps, 30);
}

TEST_F(Box2dTest, ConstructionFromNineArguments) {
  struct Case {
    const char* args;
    b2BodyType type;
    float left, top, right, bottom;  // pixels
    bool sensor;
  };
  // Arguments are x, y, half-width, half-height, density, restitution, friction and sensor. A
  // density of 0 gives a static body, while 1 and -1 give dynamic ones. Sensor follows Lua truth,
  // so 1 and {} count as true and false and nil as false. In the truncated case the arguments
  // become 10, -3, 4 and 2, so x spans 6..14 and y spans -5..-1.
  const Case cases[] = {
      {"100, 50, 10, 20, 1, 0, 0.5, false", b2_dynamicBody, 90, 30, 110, 70, false},
      {"10.7, -3.9, 4.9, 2, 0, 0, 0, 1", b2_staticBody, 6, -5, 14, -1, true},  // truncated
      {"0, 0, 0, -2, 0, 0, 0, nil", b2_staticBody, 0, -2, 0, 2, false},        // a static box may be empty
      {"0, 0, 5, 5, -1, 0, 0, {}", b2_dynamicBody, -5, -5, 5, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(run(std::string("r = TavoBox2dRect(world, ") + c.args + ")"), "");
    b2Body* b = bodyOf("r");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetType(), c.type);
    const b2Fixture* f = b->GetFixtureList();
    EXPECT_EQ(f->IsSensor(), c.sensor);
    const auto* box = static_cast<const b2PolygonShape*>(f->GetShape());
    ASSERT_EQ(box->m_count, 4);
    // The bounds start far out so that the first vertex sets all four.
    float l = 1e9f, t = 1e9f, r = -1e9f, bt = -1e9f;
    for (int i = 0; i < 4; ++i) {
      // The local vertex is moved by the body transform into world metres, then scaled by 30 to
      // get back to pixels.
      const b2Vec2 p = b2Mul(b->GetTransform(), box->m_vertices[i]);
      l = std::min(l, p.x * 30);
      r = std::max(r, p.x * 30);
      t = std::min(t, p.y * 30);
      bt = std::max(bt, p.y * 30);
    }
    EXPECT_NEAR(l, c.left, 1e-4);
    EXPECT_NEAR(t, c.top, 1e-4);
    EXPECT_NEAR(r, c.right, 1e-4);
    EXPECT_NEAR(bt, c.bottom, 1e-4);
  }
  // The sixth argument is restitution and the seventh friction: 0.25 and 0.5 here.
  ASSERT_EQ(run("r = TavoBox2dRect(world, 100, 50, 10, 20, 1, 0.25, 0.5, false)"), "");
  EXPECT_EQ(eval("return table.concat({r:getPosition()}, ' ')"), "100 50");
  EXPECT_FLOAT_EQ(bodyOf("r")->GetFixtureList()->GetRestitution(), 0.25f);
  EXPECT_FLOAT_EQ(bodyOf("r")->GetFixtureList()->GetFriction(), 0.5f);
  EXPECT_FLOAT_EQ(bodyOf("r")->GetFixtureList()->GetDensity(), 1.0f);

  // A half-width of 0.9 would truncate to 0, so it is rejected like a width of nothing. A negative
  // half-height is rejected only for a dynamic body (density 2); the static case above accepts -2.
  const char* wrong[][2] = {
      {"TavoBox2dRect(1, 0, 0, 5, 5, 1, 0, 0, false)", "TavoBox2d expected, got number"},
      {"TavoBox2dRect(QelComponent(), 0, 0, 5, 5, 1, 0, 0, false)", "TavoBox2d expected, got userdata"},
      {"TavoBox2dRect(world, 0, 0, 5, 5, 1, 0)", "bad argument #8 to 'TavoBox2dRect' (number expected, got no value)"},
      {"TavoBox2dRect(world, 'x', 0, 5, 5, 1, 0, 0)", "bad argument #2 to 'TavoBox2dRect' (number expected, got string)"},
      // Box2D aborts on a dynamic box without area
      {"TavoBox2dRect(world, 0, 0, 0.9, 5, 1, 0, 0, false)", "bad argument #4 to 'TavoBox2dRect'"},
      {"TavoBox2dRect(world, 0, 0, 5, -3, 2, 0, 0, false)", "bad argument #5 to 'TavoBox2dRect'"},
  };
  const int bodies = b2world()->GetBodyCount();
  for (const auto& w : wrong) {
    const std::string e = run(w[0]);
    EXPECT_NE(e.find(w[1]), std::string::npos) << w[0] << ": " << e;
  }
  // A failed construction leaves no body behind in the world.
  EXPECT_EQ(b2world()->GetBodyCount(), bodies);
}

TEST_F(Box2dTest, BodiesMoveOnlyWhenHit) {
  // A density of 0 makes the wall static.
  ASSERT_EQ(quiet("a = body('A', 100, 100) wall = body('W', 300, 100, 0)"), "");
  step(10);  // no gravity: a dynamic body lies still
  EXPECT_EQ(eval("return table.concat({a:getPosition()}, ' ')"), "100 100");
  // At x 285 body A spans 275..295 and the wall spans 290..310, so they overlap by 5 pixels.
  ASSERT_EQ(run("a:setPosition(285, 100)"), "");  // half into the wall
  step(10);
  EXPECT_EQ(eval("return table.concat({wall:getPosition()}, ' ')"), "300 100");  // static: never moved
  // At x 280 body A's right edge would just touch the wall's left edge at 290, so a value under
  // 281 means A was pushed clear.
  EXPECT_LT(std::stod(eval("return (a:getPosition())")), 281.0);                 // pushed out
}

TEST_F(Box2dTest, ContactsStartAndEndOnceWithBothTables) {
  ASSERT_EQ(quiet("a = body('A', 100, 100) b = body('B', 300, 100, 0) c = body(nil, 100, 300)"), "");
  step();
  EXPECT_EQ(logged(), "");
  // At y 115 body A spans 105..125 against B's 90..110, so the two overlap.
  ASSERT_EQ(run("a:setPosition(300, 115)"), "");
  step(5);
  EXPECT_EQ(logged(), "start A+B");
  ASSERT_EQ(run("a:setPosition(100, 100)"), "");
  step(5);
  EXPECT_EQ(logged(), "end A+B");

  // A body without data is nil in the start and never reported at the end.
  // (A removed body's reference is freed, so the registry's slot 0 now holds
  // the free list: a body without data must not read it.)
  ASSERT_EQ(quiet("body('D', 600, 600):destroy()"), "");
  // This update removes D, which frees its reference before C touches anything.
  step();
  // At y 85 body C spans 75..95, which reaches into B. The missing name sorts after "B", which
  // gives "B+nil".
  ASSERT_EQ(run("c:setPosition(300, 85)"), "");
  step(3);
  EXPECT_EQ(logged(), "start B+nil");
  ASSERT_EQ(run("c:setPosition(100, 300)"), "");
  step(3);
  EXPECT_EQ(logged(), "");
}

TEST_F(Box2dTest, SettersReplaceOrRemoveTheCallback) {
  ASSERT_EQ(quiet("a = body('A', 100, 100) b = body('B', 300, 100, 0)"), "");
  // One touch and one part, returning whatever was logged between them.
  const auto touchAndPart = [&] {
    EXPECT_EQ(run("a:setPosition(300, 115)"), "");
    step(3);
    EXPECT_EQ(run("a:setPosition(100, 100)"), "");
    step(3);
    return logged();
  };
  struct Case {
    const char* setters;
    const char* log;
  };
  // The cases run in order on the same world, so each one starts from the callbacks the previous
  // cases left. Within one setter chunk, the last call to a setter wins.
  const Case cases[] = {
      {"world:setStartCallback(nil)", "end A+B"},
      {"world:setEndCallback(42)", ""},  // not a function: no callback
      {"world:setStartCallback(record('again'))", "again A+B"},
      {"world:setEndCallback(record('end')) world:setEndCallback(record('new end'))", "again A+B, new end A+B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setters);
    ASSERT_EQ(run(c.setters), "");
    EXPECT_EQ(touchAndPart(), c.log);
  }
  // A setter returns nothing to the script, even while replacing a callback.
  EXPECT_EQ(eval("return select('#', world:setStartCallback(print))"), "0");
  // The replaced functions were given back: nothing keeps them.
  ASSERT_EQ(run("weak = setmetatable({}, {__mode = 'k'}) local f = function() end weak[f] = true"
                " world:setStartCallback(f) world:setStartCallback(nil)"),
            "");
  // A collection can clear the weak-keyed entry only if the world dropped its reference to `f`
  // when the callback was set to nil.
  collect();
  EXPECT_EQ(eval("return next(weak) == nil"), "true");
}

TEST_F(Box2dTest, AFailingCallbackIsLoggedAndCalledAgain) {
  ASSERT_EQ(quiet("a = body('A', 100, 100) b = body('B', 300, 100, 0) calls = 0\n"
                  "world:setStartCallback(function(x, y) calls = calls + 1 error('boom ' .. names(x, y)) end)\n"
                  "world:setEndCallback(function() error({}) end)"),
            "");
  // The second round proves that a callback which raised an error stays set and is called again.
  for (int round = 1; round <= 2; ++round) {
    CaptureFd err(2);
    ASSERT_EQ(run("a:setPosition(300, 115)"), "");
    step(2);
    ASSERT_EQ(run("a:setPosition(100, 100)"), "");
    step(2);
    // Each error is logged as a header line plus the message, with the chunk name and line
    // ("t:2:"). A table raised as the error shows as "(error object is not a string)".
    EXPECT_EQ(err.text(),
              "[ error ] start contact callback error\n[ error ] t:2: boom A+B\n"
              "[ error ] end contact callback error\n[ error ] (error object is not a string)\n");
    EXPECT_EQ(eval("return calls"), std::to_string(round));
  }
  // Failing callbacks leave nothing on the Lua stack.
  EXPECT_EQ(lua_gettop(lua.L), 0);
}

TEST_F(Box2dTest, WhatCallbacksMayDoInsideTheStep) {
  struct Case {
    const char* what;
    const char* onStart;  // runs in the start callback of A touching B
    const char* check;    // evaluated after that step
    const char* want;
  };
  const Case cases[] = {
      {"destroy: gone at the next update",
       "a:destroy() result = select('#', a:getPosition())", "return result .. ' ' .. select('#', a:getData())", "0 0"},
      {"setPosition: the body stays where the step leaves it", "a:setPosition(700, 700)",
       "local x, y = a:getPosition() return x < 600 and y < 600", "true"},
      {"a constructor: an error, no body", "ok, result = pcall(TavoBox2dRect, world, 0, 0, 5, 5, 1, 0, 0)",
       "return tostring(ok) .. ' ' .. result", "false TavoBox2dRect: the world is stepping; create bodies outside its callbacks"},
      {"a zero-width box in this world", "ok, result = pcall(TavoBox2dRect, world, 0, 0, 0, 5, 1, 0, 0)",
       "return tostring(ok) .. ' ' .. result", "false TavoBox2dRect: the world is stepping; create bodies outside its callbacks"},
      {"a zero-width box in another world: the argument error",
       "ok, result = pcall(TavoBox2dRect, other, 0, 0, 0, 5, 1, 0, 0)", "return tostring(ok) .. ' ' .. result",
       "false bad argument #4 to 'TavoBox2dRect' (a dynamic body needs a half-width of at least 1)"},
      {"a body in another world", "ok, result = pcall(TavoBox2dRect, other, 0, 0, 5, 5, 1, 0, 0)",
       "return tostring(ok)", "true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case builds fresh A and B bodies, a second unlisted world `other`, and a start callback
    // that runs the case's code.
    ASSERT_EQ(quiet("a = body('A', 100, 100) b = body('B', 300, 100, 0) other = TavoBox2d() ok, result = nil\n"
                    "world:setStartCallback(function(x, y) " +
                    std::string(c.onStart) + " end)"),
              "");
    // The count is taken after A and B exist, so any change during the step shows up here.
    const int bodies = b2world()->GetBodyCount();
    ASSERT_EQ(run("a:setPosition(300, 115)"), "");
    step();
    EXPECT_EQ(b2world()->GetBodyCount(), bodies);  // nothing added or removed during the step
    std::string got;
    {
      // The check's getData calls print a "data ref get" line, which would otherwise reach the
      // output.
      CaptureFd out(1);
      got = eval(c.check);
    }
    EXPECT_EQ(got, c.want);
    // A destroyed body returns nothing from getPosition, so `a` is destroyed only if the case left
    // it alive. The following update removes both bodies.
    ASSERT_EQ(run("if select('#', a:getPosition()) > 0 then a:destroy() end b:destroy() world:setStartCallback(nil)"), "");
    step();
    EXPECT_EQ(b2world()->GetBodyCount(), bodies - 2);
  }
}

TEST_F(Box2dTest, DestroyedBodiesKeepTheirTableUntilTheyAreGone) {
  // In A's start callback A is destroyed and C gets data: the reference A
  // gives up must not be C's, so the end contact of A's removal names A.
  ASSERT_EQ(quiet("a = body('A', 100, 100) b = body('B', 300, 100, 0) c = body(nil, 100, 400)\n"
                  "world:setStartCallback(function(x, y) log[#log + 1] = 'start ' .. names(x, y)\n"
                  "  a:destroy() c:setData({name = 'C'}) end)"),
            "");
  ASSERT_EQ(run("a:setPosition(300, 115)"), "");
  step();
  EXPECT_EQ(logged(), "start A+B");
  // This update removes A; its end contact must still carry A's table, not the one C was just
  // given.
  step();
  EXPECT_EQ(logged(), "end A+B");

  // Its table is released once the body is gone.
  ASSERT_EQ(quiet("weak = setmetatable({}, {__mode = 'v'}) d = body('D', 300, 85)\n"
                  "world:setStartCallback(nil) weak.d = d:getData()"),
            "");
  step();
  ASSERT_EQ(quiet("d:destroy() collectgarbage() collectgarbage()"), "");
  // The destroyed body still holds a reference to its table until the next update, so even two
  // full collections keep it.
  EXPECT_EQ(eval("return weak.d and weak.d.name"), "D");  // still named by the body
  step();
  EXPECT_EQ(logged(), "end B+D");
  collect();
  EXPECT_EQ(eval("return weak.d"), "nil");
}

TEST_F(Box2dTest, DataAndDestroyedBodies) {
  {
    CaptureFd out(1);
    // The "data ref" output lists only one store, and `same` is expected to be true, so the later
    // setData calls with t2 and 5 are expected to leave t1 in place.
    ASSERT_EQ(run("a = body(nil, 100, 100) t1, t2 = {}, {} a:setData(t1) a:setData(t2) a:setData(5)"
                  " same = a:getData() == t1"),
              "");
    const std::string text = out.text();
    int ref = 0;
    ASSERT_EQ(std::sscanf(text.c_str(), "data ref store: %d\n", &ref), 1) << text;
    EXPECT_EQ(text, "data ref store: " + std::to_string(ref) + "\ndata ref get: " + std::to_string(ref) + "\n");
    // The reference number that was printed is stored as the body's user-data pointer.
    EXPECT_EQ(bodyOf("a")->GetUserData().pointer, uintptr_t(ref));
  }
  EXPECT_EQ(eval("return same"), "true");
  // A body given no data returns no values from getData.
  EXPECT_EQ(eval("return select('#', TavoBox2dRect(world, 0, 0, 5, 5, 1, 0, 0):getData())"), "0");

  CaptureFd out(1);
  CaptureFd err(2);
  // After destroy every call is a no-op and returns nothing. Only the second destroy writes the
  // two wrapper lines checked below.
  ASSERT_EQ(run("a:destroy() a:setPosition(1, 2) a:setSensor(true) a:setData({}) a:destroy()\n"
                "n = select('#', a:getPosition()) + select('#', a:getData())"),
            "");
  EXPECT_EQ(eval("return n"), "0");
  EXPECT_NE(bodyOf("a"), nullptr);  // until the next update
  step();
  EXPECT_EQ(bodyOf("a"), nullptr);
  // The second destroy removes nothing twice: the wrapper says so.
  EXPECT_EQ(err.text(), "[ error ] - body is not defined -\n[ notice ] - must have a valid world -\n");
  EXPECT_EQ(out.text(), "");
}

TEST_F(Box2dTest, SetSensorLeavesTheFixtureAlone) {
  ASSERT_EQ(quiet("a = body('A', 100, 100) b = body('B', 300, 100, 0) b:setSensor(true)"), "");
  EXPECT_FALSE(bodyOf("b")->GetFixtureList()->IsSensor());
  // Only the wrapper's stored fixture settings record the sensor flag. The live fixture is
  // unchanged, so A still collides.
  EXPECT_TRUE(native<TavoBox2dRect>("b")->shape->fixture.isSensor);
  ASSERT_EQ(run("a:setPosition(285, 100)"), "");
  step(10);
  EXPECT_LT(std::stod(eval("return (a:getPosition())")), 281.0);  // still collides
}
