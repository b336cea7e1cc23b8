// Sprite batch adders: nanoseconds per quad from C++, and per addCenteredTile
// call from a Lua loop through the script binding.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdint>
#include <cstring>

#include "../tests/support/FakeTexture.h"
#include "render/SpriteBatch.h"
#include "render/tavoSprite.h"
#include "script/ScriptArgs.h"
#include "script/ScriptBinding.h"
#include "toolkit/ofColor.h"
#include "toolkit/ofTexture.h"

namespace {

using tavotest::FakeTexture;

// Quads added per round. Each round fills the batch's 1,000-quad layer once, and the final check
// expects kQuads * 6 vertices.
constexpr int kQuads = 1000;

// A fixed animated sprite, rebuilt at the start of every round. Adders that advance its frame
// therefore start from the same state each time, and the vertices end up the same however many
// rounds run.
tavoSprite benchSprite() {
  tavoSprite s;
  s.width = 32;
  s.height = 32;
  s.texX = 64;
  s.texY = 32;
  s.texWidth = 24;
  s.texHeight = 32;
  s.spriteX = 4;
  s.index = 3;
  s.totalFrames = 4;
  s.frameSkip = 1;
  s.loops = -1;
  s.frameDuration = 100;
  return s;
}

// FNV-1a (64-bit) over the raw bytes of layer 0's vertices, that is vertex count times
// sizeof(SpriteVertex) bytes. Any change in position, texture coordinate or colour output changes
// it.
uint64_t checksum(const SpriteBatch& batch) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(batch.getLayerVertices(0));
  const std::size_t n = std::size_t(batch.getVertexCount(0)) * sizeof(SpriteVertex);
  uint64_t h = 1469598103934665603ull;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return h;
}

template <typename Add>
void runAdder(benchmark::State& state, Add add) {
  FakeTexture tex(1024, 512);
  SpriteBatch batch(1, kQuads, 0, 2);
  batch.setTexture(tex);
  // A fixed clock, so time-dependent animation gives the same result on every run.
  batch.setTime(1000);
  tavoSprite sprite;
  for (auto _ : state) {
    // The same start every round, so the checksum does not depend on the
    // number of rounds; the animated adders step once per round.
    batch.clear(-1);
    sprite = benchSprite();
    for (int i = 0; i < kQuads; ++i) add(batch, sprite, i);
    benchmark::ClobberMemory();
  }
  // Iteration-invariant rate of kQuads, inverted: the total time divided by (iterations * 1,000)
  // quads, reported as time per quad.
  state.counters["ns_per_quad"] =
      benchmark::Counter(double(kQuads), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  // Only the low 32 bits are kept, so the value fits a double exactly and prints the same on every
  // run.
  state.counters["checksum"] = double(checksum(batch) & 0xffffffffu);
  // Each accepted quad adds 6 vertices. A shortfall means some adds were refused, and then the
  // timings cover less work.
  if (batch.getVertexCount(0) != kQuads * 6) state.SkipWithError("quads were refused");
}

void BM_addTile(benchmark::State& state) {
  runAdder(state, [](SpriteBatch& b, tavoSprite& s, int i) {
    // x = i & 511 wraps at 512 and y = i >> 3 steps every 8 quads. For example, i = 999 gives x =
    // 487 and y = 124.
    b.addTile(s, float(i & 511), float(i >> 3), -1, i & 1, 255, 200, 100, 255);
  });
}
void BM_addCenteredTile(benchmark::State& state) {
  runAdder(state, [](SpriteBatch& b, tavoSprite& s, int i) {
    b.addCenteredTile(s, float(i & 511), float(i >> 3), -1, 0, 1.5f, 255, 200, 100, 255);
  });
}
void BM_addCenterRotatedTile(benchmark::State& state) {
  runAdder(state, [](SpriteBatch& b, tavoSprite& s, int i) {
    b.addCenterRotatedTile(s, float(i & 511), float(i >> 3), -1, 1.0f, 0, 1.5f, i * 7, 255, 200, 100, 255);
  });
}
void BM_addCornerTile(benchmark::State& state) {
  runAdder(state, [](SpriteBatch& b, tavoSprite& s, int i) {
    const float x = float(i & 511), y = float(i >> 3);
    // Corners in the order top-left, top-right, bottom-left, bottom-right, spanning 24 by 32, the
    // sprite's texture size.
    b.addCornerTile(s, x, y, 0, x + 24, y, 0, x, y + 32, 0, x + 24, y + 32, 0, -1, 0, 255, 200, 100, 255);
  });
}
void BM_addCornerColorTile(benchmark::State& state) {
  const ofColor c0(255, 0, 0), c1(0, 255, 0), c2(0, 0, 255), c3(255, 255, 255);
  runAdder(state, [&](SpriteBatch& b, tavoSprite& s, int i) {
    const float x = float(i & 511), y = float(i >> 3);
    b.addCornerColorTile(s, x, y, 0, x + 24, y, 0, x, y + 32, 0, x + 24, y + 32, 0, -1, 0, c0, c1, c2, c3);
  });
}

BENCHMARK(BM_addTile);
BENCHMARK(BM_addCenteredTile);
BENCHMARK(BM_addCenterRotatedTile);
BENCHMARK(BM_addCornerTile);
BENCHMARK(BM_addCornerColorTile);

// Stands in for the sprite sheet's addCenteredTile: the same argument reading,
// then the batch.
class BenchSheet {
 public:
  explicit BenchSheet(lua_State*) { batch.setTexture(tex); }

  // Reads the stack the way a sheet method would: index 1 is the sheet, 2 the sprite, 3 and 4 the
  // position. Optional arguments default to layer -1, flip 0, scale 1.0 and colour 255.
  int addCenteredTile(lua_State* L) {
    tavoSprite* sprite = ScriptBinding<tavoSprite>::check(L, 2);
    const float x = checkFloat(L, 3), y = checkFloat(L, 4);
    // The layer is narrowed to float and then truncated, so 2.9 gives 2 and -1.5 gives -1.
    const int layer = truncToInt(double(float(optNumber(L, 5, -1))));
    const int flip = optInt(L, 6, 0);
    const float scale = float(optNumber(L, 7, 1.0));
    batch.addCenteredTile(*sprite, x, y, layer, flip, scale, optInt(L, 8, 255), optInt(L, 9, 255), optInt(L, 10, 255),
                          optInt(L, 11, 255));
    return 0;
  }

  FakeTexture tex{1024, 512};
  SpriteBatch batch{1, kQuads, 0, 2};

  static const char className[];
  static const ScriptBinding<BenchSheet>::MemberEntry methods[];
};

const char BenchSheet::className[] = "BenchSheet";
// The binding walks this table until the null pair.
const ScriptBinding<BenchSheet>::MemberEntry BenchSheet::methods[] = {
    {"addCenteredTile", &BenchSheet::addCenteredTile},
    {nullptr, nullptr},
};

void BM_luaAddCenteredTile(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  ScriptBinding<tavoSprite>::Register(L);
  ScriptBinding<BenchSheet>::Register(L);
  const char* chunk = R"(
    sheet = BenchSheet()
    sprite = tavoSprite()
    sprite:setWidth(32) sprite:setHeight(32) sprite:setIndex(3)
    function fill(n)
      for i = 1, n do
        sheet:addCenteredTile(sprite, i % 512, 100, -1, 0, 1.5, 255, 200, 100, 255)
      end
    end
  )";
  if (luaL_dostring(L, chunk) != 0) {
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  lua_getglobal(L, "sheet");
  // The sheet is fetched once. Its batch is cleared and checked from C++ while Lua fills it.
  BenchSheet* sheet = ScriptBinding<BenchSheet>::check(L, -1);
  lua_pop(L, 1);
  for (auto _ : state) {
    // Cleared before each fill, so the batch never overflows and ends holding one round's quads.
    sheet->batch.clear(-1);
    lua_getglobal(L, "fill");
    lua_pushinteger(L, kQuads);
    if (lua_pcall(L, 1, 0, 0) != 0) {
      // The error message is on top of the stack. The loop stops at the first failure.
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
  }
  state.counters["ns_per_call"] =
      benchmark::Counter(double(kQuads), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["checksum"] = double(checksum(sheet->batch) & 0xffffffffu);
  if (sheet->batch.getVertexCount(0) != kQuads * 6) state.SkipWithError("quads were refused");
  // Closed only after the checksum and vertex count have read the sheet's batch.
  lua_close(L);
}
BENCHMARK(BM_luaAddCenteredTile);

}  // namespace
