// The cost of one empty frame of the headless loop, and how fast the Pd engine
// computes the example game's patch compared with real time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "BenchSupport.h"
#include "app/AppGlobals.h"
#include "toolkit/ofMain.h"
#include "toolkit/ofxPd.h"

namespace {

void BM_EmptyFrame(benchmark::State& state) {
  auto& window = bench::window();
  ofBaseApp app;
  window.initialiseApp(&app);
  for (auto _ : state) window.runFrame();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

void BM_PdExamplePatch(benchmark::State& state) {
  ofxPd* pd = pdInstance();
  if (!pd->init(2, 0, 22050, 8)) {
    state.SkipWithError("pd init failed");
    return;
  }
  pd->dspOn();
  pd::Patch patch = pd->openPatch(std::string(TAVO_EXAMPLE_DATA) + "/veldorin_/pd_audio/main_audio.pd");
  if (!patch.isValid()) {
    state.SkipWithError("example patch missing");
    return;
  }
  std::vector<float> out(512 * 2);
  for (auto _ : state) {
    pd->audioOut(out.data(), 512, 2);
    benchmark::DoNotOptimize(out.data());
  }
  pd->closePatch(patch);
  // Seconds of audio computed per second of CPU.
  state.counters["realtime_factor"] =
      benchmark::Counter(512.0 / 22050.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PdExamplePatch)->Unit(benchmark::kMicrosecond);

}  // namespace


