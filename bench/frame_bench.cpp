// The cost of one frame of an empty game, and how fast the Pd engine computes
// the example game's patch compared with real time.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/AppGlobals.h"
#include "platform/Documents.h"
#include "script/ofxTavo.h"
#include "toolkit/ofMain.h"
#include "toolkit/ofxPd.h"

namespace {

ofAppSDLWindow& headlessWindow() {
  static ofAppSDLWindow* window = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    auto* w = new ofAppSDLWindow();
    if (!w->setup(1024, 768, OF_FULLSCREEN, true)) std::abort();
    return w;
  }();
  return *window;
}

// One real frame of an empty game: events, tavo.update and tavo.draw through
// the script host (the boot script's empty callbacks), the renderer's frame
// buffer with no sheets and the post-pass to the window, finished (glFinish)
// on Mesa's llvmpipe.
void BM_EmptyFrame(benchmark::State& state) {
  auto& window = headlessWindow();
  static ofxTavo* host = [] {
    char docs[] = "/tmp/tavo-bench-docs-XXXXXX";  // left for the system to clear
    if (mkdtemp(docs)) setDocumentsDirectory(docs);
    ofSetDataPathRoot(TAVO_EXAMPLE_DATA);  // the shaders
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    auto* h = new ofxTavo;
    h->setup();
    std::fflush(stdout);
    dup2(saved, 1);
    close(null);
    close(saved);
    return h;
  }();
  ofBaseApp app;
  window.initialiseApp(&app);
  for (auto _ : state) {
    window.runFrame();
    glFinish();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(host->renderer ? "renderer and post-pass" : "no renderer");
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


