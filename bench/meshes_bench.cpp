// One draw of each procedural mesh and of the star field: the build and the
// hand-over to the batch, per vertex or per draw.
#include <benchmark/benchmark.h>

#include <cmath>

#include "../tests/support/FakeTexture.h"
#include "render/SpaceBackgrounds.h"
#include "render/SpriteBatch.h"
#include "render/TorusArc.h"
#include "render/TrailRibbon.h"
#include "render/TriangleGrid.h"
#include "render/tavoSprite.h"
#include "toolkit/ofTexture.h"

namespace {

using tavotest::FakeTexture;

// Every benchmark here draws with this 32 x 16 sprite at texture offset (64, 32).
tavoSprite meshSprite() {
  tavoSprite s;
  s.width = s.texWidth = 32;
  s.height = s.texHeight = 16;
  s.texX = 64;
  s.texY = 32;
  return s;
}

// The iteration-invariant rate multiplies vertices by iterations and divides by time; kInvert
// turns it into time per vertex, so 1000 vertices drawn in 10 µs per iteration gives 10 ns per
// vertex.
void perVertex(benchmark::State& state, std::size_t vertices) {
  state.counters["ns_per_vertex"] = benchmark::Counter(
      double(vertices), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["vertices"] = double(vertices);
}

void BM_TorusDraw(benchmark::State& state) {
  FakeTexture tex(512, 512);
  SpriteBatch batch(1, 1000, 0, 1);
  batch.setTexture(tex);
  const tavoSprite sprite = meshSprite();
  TorusArc torus;
  torus.setResolution(int(state.range(0)));
  torus.innerSize = 40;
  torus.outerSize = 60;
  torus.x = 512;
  torus.y = 384;
  torus.color.set(255, 128, 64, 200);
  for (auto _ : state) {
    // The batch is cleared each iteration, so after the loop it holds only the last draw, which
    // the vertex-count check below relies on.
    batch.clear(-1);
    torus.build(sprite);
    batch.addMesh(torus.getMesh());
    // ClobberMemory keeps the build and the hand-over from being optimised away.
    benchmark::ClobberMemory();
  }
  perVertex(state, torus.getMesh().getNumVertices());
  // A batch that took fewer or more vertices than the mesh holds marks the run as failed.
  if (batch.getVertexCount(0) != int(torus.getMesh().getNumVertices())) state.SkipWithError("mesh refused");
}
BENCHMARK(BM_TorusDraw)->Arg(20)->Arg(2000);

void BM_TrailDraw(benchmark::State& state) {
  FakeTexture tex(512, 512);
  SpriteBatch batch(1, 400, 0, 1);
  batch.setTexture(tex);
  const tavoSprite sprite = meshSprite();
  const int n = int(state.range(0));
  TrailRibbon trail(n);
  // The loop feeds n + n / 2 points, 96 for n = 64, with green cycling through 0 to 255 and y
  // swinging 80 either side of 300.
  for (int i = 0; i < n + n / 2; ++i) {
    trail.color.set(255, float(i & 255), 0, 255);
    trail.addPoint(float(i) * 3.f, 300.f + 80.f * std::sin(float(i) * 0.1f), 6.f);
  }
  for (auto _ : state) {
    batch.clear(-1);
    trail.build(sprite, 10.f, 0.f, 1.f);
    batch.addMesh(trail.getMesh());
    benchmark::ClobberMemory();
  }
  perVertex(state, trail.getMesh().getNumVertices());
  if (batch.getVertexCount(0) != int(trail.getMesh().getNumVertices())) state.SkipWithError("mesh refused");
}
BENCHMARK(BM_TrailDraw)->Arg(64)->Arg(1024);

// Args: triangles (384 or 768), live particles (kept alive all along).
void BM_TriangleGridDraw(benchmark::State& state) {
  FakeTexture tex(512, 512);
  SpriteBatch batch(1, 700, 0, 1);
  batch.setTexture(tex);
  const tavoSprite sprite = meshSprite();
  TriangleGrid grid;
  // buildGrid is called once per kTrianglesPerGrid triangles requested, rounding up when the count
  // is not a multiple.
  for (int64_t i = 0; i < state.range(0); i += TriangleGrid::kTrianglesPerGrid) grid.buildGrid(10.f, 2.f);
  grid.translate(100, 50, 0);
  grid.rotate(10, 0, 0, 1);
  for (int64_t p = 0; p < state.range(1); ++p)
    grid.addParticle(1 << 30, float(p * 7 % 300), float(p * 13 % 250), 0.01f, -0.01f, 1.f, 1.f);
  for (auto _ : state) {
    batch.clear(-1);
    // Particles advance one step before each rebuild, so every iteration builds from moved
    // particles.
    grid.step(1.f);
    grid.build(sprite);
    batch.addMesh(grid.getMesh());
    benchmark::ClobberMemory();
  }
  state.counters["vertices"] = double(grid.getMesh().getNumVertices());
  if (batch.getVertexCount(0) != int(grid.getMesh().getNumVertices())) state.SkipWithError("mesh refused");
}
BENCHMARK(BM_TriangleGridDraw)->Args({384, 0})->Args({384, 100})->Args({768, 0})->Args({768, 100})
    ->Unit(benchmark::kMicrosecond);

// buildGrid called again and again on one group, as a script that builds a
// large field one grid at a time: the whole run of calls, from an empty group.
void BM_TriangleGridBuildRepeated(benchmark::State& state) {
  const int calls = int(state.range(0));
  for (auto _ : state) {
    // A fresh group per iteration makes each run start from empty.
    TriangleGrid g;
    for (int i = 0; i < calls; ++i) g.buildGrid(1, 1);
    benchmark::DoNotOptimize(g.getTriangles().data());
  }
  // Triangles counts every call's grid: calls times kTrianglesPerGrid.
  state.counters["triangles"] = double(calls) * TriangleGrid::kTrianglesPerGrid;
}
BENCHMARK(BM_TriangleGridBuildRepeated)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_StarFieldDraw(benchmark::State& state) {
  FakeTexture tex(512, 512);
  const int stars = int(state.range(0));
  SpriteBatch batch(2, stars, 0, 1);
  batch.setTexture(tex);
  tavoSprite small = meshSprite(), large = meshSprite();
  // Only the texture size differs between the two star sprites.
  large.texWidth = large.texHeight = 24;
  StarField field(stars, 1024.f, 768.f);
  field.addStarSprite(small);
  field.addStarSprite(large);
  field.fill();
  float camera = 0.f;
  for (auto _ : state) {
    batch.clear(-1);
    field.draw(batch, camera, 1024.f);
    camera += 3.f;  // stars keep leaving on the left and wrapping
    benchmark::ClobberMemory();
  }
  // The check expects six vertices per star in the batch's second layer, 6000 for 1000 stars.
  if (batch.getVertexCount(1) != stars * 6) state.SkipWithError("stars refused");
}
BENCHMARK(BM_StarFieldDraw)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
