// Whole frames as a player runs them: the headless run loop with the script
// host, a tavo.draw that adds N animated 16 x 16 sprites to one sheet and,
// when R > 0, draws one half-transparent window-wide rectangle R rows high
// straight to the screen in blend mode B; the renderer's frame buffer and
// post-pass, the frame's immediate drawing on the window, and glFinish (what
// a buffer swap waits for on llvmpipe). BM_TextFrame draws C characters of
// text instead, 50 to a line, one tavoFont:draw per line. Wall time per frame
// is the benchmark's time; CPU milliseconds per frame of the whole process
// (the rasteriser's threads included) and of the main thread are counters.
#include <benchmark/benchmark.h>
#include <lua.hpp>
#include <physfs.h>

#include <GL/gl.h>


#include <cstdio>
#include <initializer_list>
#include <ctime>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "app/FrameHooks.h"
#include "render/RenderCore.h"
#include "script/ofxTavo.h"
#include "toolkit/ofMain.h"

namespace {

using bench::cpuMs;
using bench::Quiet;

const char* kGame = R"(
  local n, rows, mode = ...
  local sheet = tavoSpriteSheet(1, math.max(n, 1), 0, 1)
  sheet:loadTexture("level_pack/spinner.png", 0)
  tavoRenderer():setSpriteSheet(sheet)
  local g = tavoGraphics()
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
    if rows > 0 then
      g:setBlendMode(mode)
      g:setColor(0, 0, 0, 128)
      g:drawRect(0, 0, 1024, rows)
      g:setBlendMode(1)
    end
  end
)";

const char* kTextGame = R"(
  local chars = ...
  local font = tavoFont()
  font:load("fonts/DejaVuSans.ttf", 14)
  local words = "The quick brown fox jumps over the lazy dog, 0123456789 times! "
  local lines = {}
  for i = 1, chars, 50 do
    local from = (i * 7) % #words
    local line = (words .. words):sub(from + 1, from + math.min(50, chars - i + 1))
    lines[#lines + 1] = line
  end
  local g = tavoGraphics()
  function tavo.draw()
    g:setColor(255, 255, 255)
    for i = 1, #lines do font:draw(lines[i], 20 + math.floor(i / 40) * 200, 20 + (i % 40) * 18) end
  end
)";

// The host as the application sets it up, minus sound and packs.
class GameApp : public ofBaseApp {
 public:
  ofxTavo host;
  void setup() override { setupScriptHost(host); }
};

// Runs frames of the game script, given the numbers as its arguments; items
// are `items` per frame.
void runGameFrames(benchmark::State& state, const char* script, std::initializer_list<long> args, long items) {
  auto& window = bench::window();
  ofSetDataPathRoot(TAVO_EXAMPLE_DATA);
  if (!PHYSFS_isInit()) PHYSFS_init(nullptr);
  const std::string pack = std::string(TAVO_EXAMPLE_DATA) + "/world_packs/level_pack";
  PHYSFS_mount(pack.c_str(), "level_pack", 1);
  ofEvents().clearAll();

  GameApp app;
  std::string error;
  {
    Quiet quiet;
    window.initialiseApp(&app);
    lua_State* L = app.host.L;
    if (luaL_loadstring(L, script) == 0) {
      for (long a : args) lua_pushinteger(L, lua_Integer(a));
      if (lua_pcall(L, int(args.size()), 0, 0) != 0) error = lua_tostring(L, -1);
    } else {
      error = lua_tostring(L, -1);
    }
    lua_settop(L, 0);
    window.runFrame();  // shaders and textures warm
    glFinish();
  }

  double processMs = 0, mainMs = 0;
  if (error.empty()) {
    for (auto _ : state) {
      const double p0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID), m0 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
      window.runFrame();
      glFinish();
      processMs += cpuMs(CLOCK_PROCESS_CPUTIME_ID) - p0;
      mainMs += cpuMs(CLOCK_THREAD_CPUTIME_ID) - m0;
    }
  } else {
    state.SkipWithError(error.c_str());
  }
  state.counters["cpu_ms"] = benchmark::Counter(processMs, benchmark::Counter::kAvgIterations);
  state.counters["main_cpu_ms"] = benchmark::Counter(mainMs, benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations() * items);

  Quiet quiet;
  window.exitApp();
  ofEvents().clearAll();
  RenderCore::getInstance()->removeAllSheets();
  lua_close(app.host.L);
  PHYSFS_unmount(pack.c_str());
}
void BM_GameFrame(benchmark::State& state) {
  runGameFrames(state, kGame, {state.range(0), state.range(1), state.range(2)}, state.range(0));
}
// Arguments: sprites, rows of the immediate rectangle, its blend mode (1
// alpha, 4 multiply).
BENCHMARK(BM_GameFrame)
    ->Args({0, 0, 1})
    ->Args({0, 48, 1})
    ->Args({0, 48, 4})
    ->Args({0, 768, 1})
    ->Args({0, 768, 4})
    ->Args({1000, 0, 1})
    ->Args({10000, 0, 1})
    ->Args({50000, 0, 1})
    ->ArgNames({"sprites", "rect_rows", "blend"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinWarmUpTime(0.3);

void BM_TextFrame(benchmark::State& state) { runGameFrames(state, kTextGame, {state.range(0)}, state.range(0)); }
// Argument: characters of text per frame.
BENCHMARK(BM_TextFrame)
    ->Arg(1000)
    ->Arg(10000)
    ->ArgName("chars")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinWarmUpTime(0.3);

// The pieces of an empty frame on llvmpipe: the renderer's whole frame with
// no sheets (its frame buffer cleared, the window cleared, the post-pass drawn)
// against the least any frame does (the window cleared).
void BM_EmptyFramePieces(benchmark::State& state) {
  bench::window();
  ofSetDataPathRoot(TAVO_EXAMPLE_DATA);
  std::unique_ptr<RenderCore> core;
  if (state.range(0) == 1) {
    Quiet quiet;
    core = std::make_unique<RenderCore>();
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  for (auto _ : state) {
    if (core) {
      core->draw();
    } else {
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    glFinish();
  }
}
// Argument: 0 the window cleared, 1 the renderer's frame.
BENCHMARK(BM_EmptyFramePieces)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
