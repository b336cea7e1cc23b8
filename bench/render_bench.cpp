// A whole frame of N animated 16 x 16 sprites: added from a Lua tavo.draw to
// one sheet, then drawn by the renderer into the 1024 x 768 frame and copied to
// the screen, headless (Mesa llvmpipe). Milliseconds of CPU per frame for the
// adding (the main thread) and for the drawing (the whole process, so that the
// rasteriser's threads count, and the main thread's share; glFinish waits for
// the rasteriser).
#include <benchmark/benchmark.h>
#include <lua.hpp>
#include <physfs.h>

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "render/RenderCore.h"
#include "render/tavoColor.h"
#include "render/tavoRenderer.h"
#include "render/tavoSprite.h"
#include "render/tavoSpriteSheet.h"
#include "script/BootScript.h"
#include "script/MainThread.h"
#include "script/ScriptBinding.h"
#include "toolkit/ofMain.h"

namespace {

using bench::cpuMs;
using bench::ensureWindow;
using bench::Quiet;

const char* kGame = R"(
  local n = ...
  local sheet = tavoSpriteSheet(1, n, 0, 1)
  sheet:loadTexture("level_pack/spinner.png", 0)
  listSheet(sheet)
  local sprites, xs, ys = {}, {}, {}
  for i = 1, n do
    local s = tavoSprite()
    s:setWidth(16) s:setHeight(16)
    s:setTotalFrames(4) s:setFrameDuration(50 + i % 50) s:setLoops(-1) s:setFrameSkip(1)
    sprites[i], xs[i], ys[i] = s, (i * 37) % 1024, (i * 53) % 768
  end
  local t = 0
  function tavo.draw()
    t = t + 16
    sheet:update(t)
    local dx = t % 1024
    for i = 1, n do
      sheet:addCenteredTile(sprites[i], (xs[i] + dx) % 1024, ys[i])
    end
  end
)";

void BM_SpriteFrame(benchmark::State& state) {
  ensureWindow();
  ofSetDataPathRoot(TAVO_EXAMPLE_DATA);
  if (!PHYSFS_isInit()) PHYSFS_init(nullptr);
  const std::string pack = std::string(TAVO_EXAMPLE_DATA) + "/world_packs/level_pack";
  PHYSFS_mount(pack.c_str(), "level_pack", 1);

  auto quiet = std::make_unique<Quiet>();
  auto* core = new RenderCore();
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  rememberMainThread(L);
  ScriptBinding<tavoSprite>::Register(L);
  ScriptBinding<tavoSpriteSheet>::Register(L);
  runBootScript(L);
  lua_pushlightuserdata(L, core);
  lua_pushcclosure(
      L,
      [](lua_State* S) {
        static_cast<RenderCore*>(lua_touserdata(S, lua_upvalueindex(1)))->appendSheet(S, 1);
        return 0;
      },
      1);
  lua_setglobal(L, "listSheet");
  const int n = int(state.range(0));
  bool ok = luaL_loadstring(L, kGame) == 0;
  if (ok) {
    lua_pushinteger(L, n);
    ok = lua_pcall(L, 1, 0, 0) == 0;
  }
  quiet.reset();
  if (!ok) {
    state.SkipWithError(lua_tostring(L, -1));
    delete core;
    lua_close(L);
    return;
  }

  double addMs = 0, drawMs = 0, drawMainMs = 0;
  for (auto _ : state) {
    const double a0 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    lua_getglobal(L, "tavo");
    lua_getfield(L, -1, "draw");
    if (lua_pcall(L, 0, 0, 0) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    lua_pop(L, 1);
    const double a1 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    if (core->listedSheets()[0]->getBatch().getVertexCount(0) != n * 6) {
      state.SkipWithError("sprites were refused");
      break;
    }
    const double d0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID), m0 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    core->draw();
    glFinish();
    const double d1 = cpuMs(CLOCK_PROCESS_CPUTIME_ID), m1 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    addMs += a1 - a0;
    drawMs += d1 - d0;
    drawMainMs += m1 - m0;
  }
  state.counters["add_cpu_ms"] = benchmark::Counter(addMs, benchmark::Counter::kAvgIterations);
  state.counters["draw_cpu_ms"] = benchmark::Counter(drawMs, benchmark::Counter::kAvgIterations);
  state.counters["draw_main_cpu_ms"] = benchmark::Counter(drawMainMs, benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations() * n);

  quiet = std::make_unique<Quiet>();
  delete core;  // lets go of the sheet
  lua_close(L);
  PHYSFS_unmount(pack.c_str());
}
BENCHMARK(BM_SpriteFrame)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.3);

}  // namespace
