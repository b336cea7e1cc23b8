// The cost of one frame of an empty game, and how fast the Pd engine computes
// the example game's patch compared with real time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "BenchSupport.h"
#include "app/FrameHooks.h"
#include "audio/tavoPd.h"
#include "platform/Documents.h"
#include "script/ofxTavo.h"
#include "toolkit/ofMain.h"
#include "toolkit/ofxPd.h"

namespace {

// The host as the application sets it up, minus sound and packs.
class HostApp : public ofBaseApp {
 public:
  ofxTavo host;
  void setup() override { setupScriptHost(host); }
};

// One real frame of an empty game: events, tavo.update and tavo.draw through
// the script host (the boot script's empty callbacks), the renderer's frame
// buffer with no sheets and the post-pass to the window, finished (glFinish)
// on Mesa's llvmpipe.
void BM_EmptyFrame(benchmark::State& state) {
  auto& window = bench::window();
  static const bool docs = [] {
    char dir[] = "/tmp/tavo-bench-docs-XXXXXX";  // left for the system to clear
    if (!mkdtemp(dir)) return false;
    setDocumentsDirectory(dir);
    return true;
  }();
  (void)docs;
  ofSetDataPathRoot(TAVO_EXAMPLE_DATA);  // the shaders
  ofEvents().clearAll();
  HostApp app;
  {
    bench::Quiet quiet;
    window.initialiseApp(&app);
  }
  for (auto _ : state) {
    window.runFrame();
    glFinish();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(app.host.afterDraw ? "renderer and post-pass" : "no renderer");

  bench::Quiet quiet;
  window.exitApp();
  ofEvents().clearAll();
  lua_close(app.host.L);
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


