// Worlds, bodies and their data tables collected at the awkward moments:
// inside a step, between destroy and the update, before or after each other.
// Run under AddressSanitizer; a watchdog turns a deadlock into a failure.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Headless.h"
#include "PhysicsScene.h"
#include "Watchdog.h"

using tavotest::CaptureFd;

namespace {

// A listed world with a dynamic body A touching-ready and a static body B;
// `alive` sees every object and data table, weakly.
const char* kScene = R"(
  m = tavoComponentManager()
  world = TavoBox2d()
  m:addComponent(world)
  log = {}
  local function name(t) return t and t.name or "nil" end
  function record(kind)
    return function(x, y)
      local p, q = name(x), name(y)
      if p > q then p, q = q, p end
      log[#log + 1] = kind .. " " .. p .. "+" .. q
    end
  end
  world:setStartCallback(record("start"))
  world:setEndCallback(record("end"))
  a = TavoBox2dRect(world, 100, 100, 10, 10, 1, 0, 0.5, false)
  b = TavoBox2dRect(world, 300, 100, 10, 10, 0, 0, 0.5, false)
  alive = setmetatable({world = world, a = a, b = b, ta = {name = "A"}, tb = {name = "B"}}, {__mode = "v"})
  a:setData(alive.ta)
  b:setData(alive.tb)
  function touch() a:setPosition(300, 115) end
  function gc() collectgarbage() collectgarbage() end
  function mark(k) log[#log + 1] = k .. (alive[k] and " kept" or " gone") end
)";

struct Action {
  const char* code;
  int frames;  // component passes after the code
};

struct Case {
  const char* what;
  std::vector<Action> actions;
  const char* log;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class Lifetime : public physicstest::PhysicsScene, public ::testing::WithParamInterface<Case> {};

TEST_P(Lifetime, NothingOutlivesWhatItPointsTo) {
  const Case& c = GetParam();
  tavotest::Watchdog watchdog(c.what);
  CaptureFd out(1);  // "data ref" lines
  ASSERT_EQ(run(kScene), "");
  for (const Action& a : c.actions) {
    ASSERT_EQ(run(a.code), "") << a.code;
    step(a.frames);
  }
  EXPECT_EQ(eval("return table.concat(log, ', ')"), c.log);
  // Everything let go: every object and table is collected in the end.
  ASSERT_EQ(run("if world then m:removeComponent(world) end world, a, b = nil"), "");
  step();
  for (int i = 0; i < 4; ++i) collect();
  EXPECT_EQ(eval("local k = next(alive) return tostring(k)"), "nil");
  out.text();
}

const Case kCases[] = {
    {"a touching rect collected, with an end callback",
     {{"touch()", 2}, {"a = nil gc()", 1}},
     "start A+B, end A+B"},
    {"a rect collected inside the start callback",
     {{"world:setStartCallback(function(x, y) record('start')(x, y) a = nil gc() mark('a') end) touch()", 1},
      {"", 1}},
     "start A+B, a gone, end A+B"},
    {"a rect collected after destroy, before the update",
     {{"touch()", 1}, {"a:destroy() a = nil gc()", 1}},
     "start A+B, end A+B"},
    {"a rect collected in the end callback of a removal",
     {{"touch()", 1},
      {"c = TavoBox2dRect(world, 500, 500, 5, 5, 1, 0, 0) alive.c = c\n"
       "world:setEndCallback(function(x, y) record('end')(x, y) c = nil gc() mark('c') end) b:destroy()",
       2}},
     "start A+B, end A+B, c gone"},
    {"a world dropped before its rects",
     {{"m:removeComponent(world) world = nil gc()", 1},
      {"a:setPosition(1, 1) assert(select('#', a:getPosition()) == 2) b:destroy()", 1},
      {"a = nil gc() b = nil gc()", 1}},
     ""},
    {"a world taken out of the list and collected in its own callback",
     {{"world:setStartCallback(function(x, y) record('start')(x, y)\n"
       "  m:removeComponent(world) world, a, b = nil gc() mark('a') mark('world') end) touch()",
       1},
      {"gc() mark('world')", 2}},
     "start A+B, a gone, world kept, world gone"},
    {"a world collected with bodies still queued",
     {{"touch()", 1}, {"a:destroy() m:removeComponent(world) world, a, b = nil gc()", 1}},
     "start A+B"},
};

INSTANTIATE_TEST_SUITE_P(Physics, Lifetime, ::testing::ValuesIn(kCases));

}  // namespace
