// Particle systems, shape batches and object groups: the per-frame work of
// each at a game's scale.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>

#include "../tests/support/FakeTexture.h"
#include "BenchSupport.h"
#include "render/ParticleEmitter.h"
#include "render/QuadGroup.h"
#include "render/ShapeBatch.h"
#include "render/SpriteBatch.h"
#include "render/tavoShapeBatch.h"
#include "render/tavoSprite.h"
#include "script/ScriptBinding.h"
#include "toolkit/ofMain.h"

namespace {

using tavotest::FakeTexture;

constexpr int kParticles = 10000;
constexpr int kQuads = 10000;

tavoSprite spark() {
  tavoSprite s;
  s.width = s.height = 16;
  s.texX = 64;
  s.texY = 32;
  s.texWidth = s.texHeight = 16;
  return s;
}

// A fountain: sparks in every direction, pulled down and round, fading from
// yellow to clear red while they grow and spin.
void configure(ParticleEmitter& e, bool churn) {
  e.x = 512;
  e.y = 384;
  e.spread = 6.2831853f;
  e.speedMin = 50, e.speedMax = 100;
  e.gravityMin = 30, e.gravityMax = 60;
  e.tangentialMin = -20, e.tangentialMax = 20;
  e.sizeA = 1, e.sizeB = 2, e.sizeVariation = 0.3f;
  e.spinA = 0, e.spinB = 6, e.spinVariation = 0.5f;
  e.rotationMin = 0, e.rotationMax = 6.28f;
  e.startColour = ofColor(255, 200, 50, 255);
  e.endColour = ofColor(255, 0, 0, 0);
  if (churn) {
    // About a second of life at 10,000 a second: the array stays full, and
    // every frame some die and as many are born.
    e.particleLifeMin = 0.5f, e.particleLifeMax = 1.5f;
    e.emissionRate = 10000;
    for (int i = 0; i < 180; ++i) e.update(1.f / 60);
  } else {
    e.particleLifeMin = 1e6f, e.particleLifeMax = 2e6f;
    e.add(kParticles);
  }
}

// Arg 0: 10,000 particles that live on; arg 1: a full array with births and deaths.
void BM_ParticleUpdate(benchmark::State& state) {
  std::srand(1);
  ParticleEmitter e(kParticles);
  configure(e, state.range(0) != 0);
  for (auto _ : state) {
    e.update(1.f / 60);
    benchmark::ClobberMemory();
  }
  state.counters["live"] = double(e.liveCount());
}
BENCHMARK(BM_ParticleUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ParticleDraw(benchmark::State& state) {
  std::srand(1);
  ParticleEmitter e(kParticles);
  configure(e, false);
  e.update(0.5f);
  FakeTexture tex(1024, 512);
  SpriteBatch batch(1, kParticles, 0, 1);
  batch.setTexture(tex);
  const tavoSprite sprite = spark();
  for (auto _ : state) {
    batch.clear(-1);
    e.draw(batch, sprite, 0, 0, 1.f, 2.f);
    benchmark::ClobberMemory();
  }
  state.counters["tiles"] = double(batch.getVertexCount(0) / 6);
}
BENCHMARK(BM_ParticleDraw)->Unit(benchmark::kMicrosecond);

// A default batch (10 layers of 1000 triangles) filled with rectangles: 499
// a layer, as many as go in.
void fillRects(ShapeBatch& b) {
  for (int l = 0; l < 10; ++l)
    for (int i = 0; i < 499; ++i) b.addRect(float(i % 100) * 10, float(l * 70 + i / 100 * 12), 0, 9, 11, l);
}

void BM_ShapeAddRect(benchmark::State& state) {
  ShapeBatch b(1000, 10);
  for (auto _ : state) {
    b.clear();
    fillRects(b);
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_rect"] =
      benchmark::Counter(4990, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ShapeAddRect);

void BM_ShapeAddCircle(benchmark::State& state) {
  ShapeBatch b(1000, 10);
  for (auto _ : state) {
    b.clear();
    for (int l = 0; l < 10; ++l)
      for (int i = 0; i < 45; ++i) b.addCircle(float(i * 20), float(l * 70), 0, 16, l);
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_circle"] =
      benchmark::Counter(450, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ShapeAddCircle);

void BM_luaShapeAddRect(benchmark::State& state) {
  // The state stays open: closing it would print the batch's release line
  // into the results.
  static lua_State* L = nullptr;
  if (!L) {
    L = luaL_newstate();
    luaL_openlibs(L);
    ScriptBinding<tavoShapeBatch>::Register(L);
    const char* chunk = R"(
      sb = tavoShapeBatch()
      function fill()
        sb:clear()
        for l = 0, 9 do
          for i = 0, 498 do
            sb:addRect(i % 100 * 10, l * 70, 0, 9, 11, l)
          end
        end
      end
    )";
    if (luaL_dostring(L, chunk) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      return;
    }
  }
  for (auto _ : state) {
    lua_getglobal(L, "fill");
    if (lua_pcall(L, 0, 0, 0) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
  }
  state.counters["ns_per_call"] =
      benchmark::Counter(4990, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_luaShapeAddRect);

// One draw of the full default batch into the headless window, waiting for
// the rasteriser.
void BM_ShapeDraw(benchmark::State& state) {
  bench::ensureWindow();
  glUseProgram(0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  ofViewport(0, 0, 1024, 768);
  ofSetupScreen();
  ShapeBatch b(1000, 10);
  fillRects(b);
  for (auto _ : state) {
    b.draw();
    glFinish();
  }
}
BENCHMARK(BM_ShapeDraw)->Unit(benchmark::kMicrosecond)->UseRealTime();

// 10,000 quads of 8 x 8 on a grid.
void fillGroup(QuadGroup& g, const tavoSprite& sprite) {
  g.reserve(kQuads);
  for (int i = 0; i < kQuads; ++i) {
    const float x = float(i % 100) * 10, y = float(i / 100) * 10;
    const float corners[8] = {x, y, x + 8, y, x + 8, y + 8, x, y + 8};
    g.addCorners(&sprite, corners, ofColor(255, 255, 255, 200), false);
  }
}

void BM_GroupRotate(benchmark::State& state) {
  const tavoSprite sprite = spark();
  QuadGroup g;
  fillGroup(g, sprite);
  for (auto _ : state) {
    g.rotateAround(0.001f, 500, 500);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_GroupRotate)->Unit(benchmark::kMicrosecond);

void BM_GroupDraw(benchmark::State& state) {
  const tavoSprite sprite = spark();
  QuadGroup g;
  fillGroup(g, sprite);
  g.setColor(255, 128, 64, 200);
  g.setScrollFactor(0.5f, 0.5f);
  FakeTexture tex(1024, 512);
  SpriteBatch batch(1, kQuads, 0, 1);
  batch.setTexture(tex);
  for (auto _ : state) {
    batch.clear(-1);
    g.draw(&batch, 30, 20, 1.5f);
    benchmark::ClobberMemory();
  }
  if (batch.getVertexCount(0) != kQuads * 6) state.SkipWithError("quads were refused");
}
BENCHMARK(BM_GroupDraw)->Unit(benchmark::kMicrosecond);

}  // namespace
