// A world's step through TavoBox2d against a plain b2World with the same
// bodies, and the cost of one contact start delivered to a Lua function.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "physics/TavoBox2d.h"
#include "physics/TavoBox2dRect.h"
#include "script/LuaLock.h"
#include "script/MainThread.h"
#include "script/ScriptBinding.h"
#include "toolkit/ofLog.h"
#include "toolkit/ofxBox2d.h"

namespace {

using Clock = std::chrono::steady_clock;

// A static or dynamic box into a plain world, pixels as the wrapper takes them.
void plainBox(b2World& w, float x, float y, float hw, float hh, float density) {
  b2BodyDef def;
  def.type = density == 0.0f ? b2_staticBody : b2_dynamicBody;
  def.position.Set(x / OFX_BOX2D_SCALE, y / OFX_BOX2D_SCALE);
  b2PolygonShape box;
  box.SetAsBox(hw / OFX_BOX2D_SCALE, hh / OFX_BOX2D_SCALE);
  b2FixtureDef fd;
  fd.shape = &box;
  fd.density = density;
  fd.friction = 0.5f;
  w.CreateBody(&def)->CreateFixture(&fd);
}

// Walls (a 1024 x 20 floor, two side walls) and n boxes of 10 x 10 pixels in
// 40 columns 14 pixels apart, stacked upwards from above the floor.
template <typename AddBox>
void buildPile(int n, AddBox add) {
  add(512, 758, 512, 10, 0.0f);
  add(-10, 384, 10, 384, 0.0f);
  add(1034, 384, 10, 384, 0.0f);
  for (int i = 0; i < n; ++i) add(512 - 20 * 14 + 7 + (i % 40) * 14, 700 - (i / 40) * 14, 5, 5, 1.0f);
}

int awake(const b2World& w) {
  int count = 0;
  for (const b2Body* b = w.GetBodyList(); b; b = b->GetNext())
    if (b->GetType() == b2_dynamicBody && b->IsAwake()) ++count;
  return count;
}

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// 600 steps; the median of the last 300 and the bodies still awake, and the
// same for the first 300 (while the pile falls and settles).
template <typename Step>
void runSteps(benchmark::State& state, Step step, const b2World& w) {
  std::vector<double> ms;
  for (int i = 0; i < 600; ++i) {
    const auto t0 = Clock::now();
    step();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (i == 299) state.counters["awake_300"] = awake(w);
  }
  state.counters["first_ms"] = median({ms.begin(), ms.begin() + 300});
  state.counters["last_ms"] = median({ms.end() - 300, ms.end()});
  state.counters["awake"] = awake(w);
}

void BM_StepTavoBox2d(benchmark::State& state) {
  ofSetLogLevel(OF_LOG_ERROR);
  for (auto _ : state) {
    TavoBox2d world(nullptr);
    world.box2d.getWorld()->SetGravity(b2Vec2(0, 9.81f));  // without it nothing stays awake
    std::vector<std::unique_ptr<ofxBox2dRect>> shapes;
    buildPile(int(state.range(0)), [&](float x, float y, float hw, float hh, float d) {
      shapes.push_back(std::make_unique<ofxBox2dRect>());
      shapes.back()->setPhysics(d, 0, 0.5f);
      shapes.back()->setup(world.box2d.getWorld(), x, y, hw, hh);
    });
    runSteps(state, [&] { world.update(); }, *world.box2d.getWorld());
  }
}
BENCHMARK(BM_StepTavoBox2d)->Arg(500)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The plain world: the same step and iterations (1/30 s, 40/20), or the
// peer's (1/60 s, 8/3).
void BM_StepPlainWorld(benchmark::State& state) {
  const bool peer = state.range(1) != 0;
  for (auto _ : state) {
    b2World world(b2Vec2(0, 9.81f));
    world.SetAllowSleeping(true);
    buildPile(int(state.range(0)),
              [&](float x, float y, float hw, float hh, float d) { plainBox(world, x, y, hw, hh, d); });
    runSteps(
        state, [&] { peer ? world.Step(1.0f / 60, 8, 3) : world.Step(1.0f / 30, 40, 20); }, world);
  }
}
BENCHMARK(BM_StepPlainWorld)
    ->Args({500, 0})
    ->Args({1000, 0})
    ->Args({500, 1})
    ->Args({1000, 1})
    ->ArgNames({"n", "peer"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A Lua state with the two physics classes; log lines below errors off.
lua_State* physicsState() {
  ofSetLogLevel(OF_LOG_ERROR);
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  rememberMainThread(L);
  ScriptBinding<TavoBox2d>::Register(L);
  ScriptBinding<TavoBox2dRect>::Register(L);
  return L;
}

// K pairs (a dynamic sensor box on a static box, both with data tables)
// that start touching in the first step; the rest of the world is empty.
void buildPairs(lua_State* L, int k) {
  const std::string code =
      "world = TavoBox2d()\n"
      "for i = 0, " + std::to_string(k - 1) + " do\n"
      "  local x, y = (i % 50) * 40, math.floor(i / 50) * 40\n"
      "  local a = TavoBox2dRect(world, x, y, 5, 5, 1, 0, 0, true)\n"
      "  local b = TavoBox2dRect(world, x + 3, y, 5, 5, 0, 0, 0, false)\n"
      "  a:setData({}) b:setData({})\n"
      "  keep[#keep + 1] = a keep[#keep + 1] = b\n"
      "end\n";
  bench::Quiet quiet;  // a "data ref" line per body
  if (luaL_dostring(L, ("keep = {} " + code).c_str()) != 0) {
    std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
    std::abort();
  }
  lua_settop(L, 0);
}

TavoBox2d* world(lua_State* L) {
  lua_getglobal(L, "world");
  TavoBox2d* w = ScriptBinding<TavoBox2d>::check(L, -1);
  lua_pop(L, 1);
  return w;
}

// One step in which k contacts start, with and without a Lua start function;
// the difference per contact is the cost of delivering one to Lua.
void BM_ContactStartIntoLua(benchmark::State& state) {
  const int k = int(state.range(0));
  lua_State* L = physicsState();
  luaStateLockInstance();
  std::vector<double> perCallback, stepWithout;
  for (auto _ : state) {
    double seconds[2];
    for (int counting = 0; counting < 2; ++counting) {
      buildPairs(L, k);
      if (counting) luaL_dostring(L, "n = 0 world:setStartCallback(function(a, b) n = n + 1 end)");
      TavoBox2d* w = world(L);
      const auto t0 = Clock::now();
      w->update();
      seconds[counting] = std::chrono::duration<double>(Clock::now() - t0).count();
      if (counting) {
        lua_getglobal(L, "n");
        if (lua_tointeger(L, -1) != k) state.SkipWithError("not every contact started");
        lua_pop(L, 1);
      }
      luaL_dostring(L, "world = nil keep = nil collectgarbage() collectgarbage() collectgarbage()");
    }
    perCallback.push_back((seconds[1] - seconds[0]) / k * 1e9);
    stepWithout.push_back(seconds[0] * 1e6);
    state.SetIterationTime(seconds[1]);
  }
  // Medians of the paired runs: one slow step on a shared machine moves a mean.
  state.counters["ns_per_callback"] = median(perCallback);
  state.counters["step_without_us"] = median(stepWithout);
  lua_close(L);
}
BENCHMARK(BM_ContactStartIntoLua)->Arg(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {
// The start handler alone, called as the step calls it, for a steadier
// figure of the same path (lock, protected call, two data tables, the call).
void BM_ContactStartHandler(benchmark::State& state) {
  lua_State* L = physicsState();
  buildPairs(L, 1);
  if (state.range(0)) luaL_dostring(L, "n = 0 world:setStartCallback(function(a, b) n = n + 1 end)");
  TavoBox2d* w = world(L);
  b2Body* bodies = w->box2d.getWorld()->GetBodyList();
  ofxBox2dContactArgs args{bodies->GetFixtureList(), bodies->GetNext()->GetFixtureList()};
  for (auto _ : state) w->box2d.contactStartEvents.notify(args);
  lua_close(L);
}
BENCHMARK(BM_ContactStartHandler)->Arg(0)->Arg(1);
}  // namespace
