// Help pages in the headless run loop with the script host: what a shown page
// adds to a frame, and how long a page takes from `tavoWebview(name)` to its
// first navigation decision and to its first frame on the window.
//
// BM_FrameWithHelpPage: whole frames (events, the engine's pump, update,
// draw, the screens layer, glFinish) of an empty game, with no page, with the
// example's static help page, or with a page whose animation gives the engine
// a new frame to upload every frame.
//
// BM_HelpPageShow: one iteration per page shown; frames run back to back
// until the page's panel colour is on the window. The first iteration of the
// process also loads and starts the engine; it is reported apart (first_*_ms).
//
// BM_RunawayHelpPage: a page whose script allocates as fast as it can, from
// `tavoWebview(name)` until the engine has ended its process for its memory
// and the page has closed; peak_mb is the most resident memory its process
// was seen holding, sampled every frame.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchSupport.h"
#include "app/FrameHooks.h"
#include "platform/Screens.h"
#include "render/RenderCore.h"
#include "script/LuaLock.h"
#include "script/MainThreadQueue.h"
#include "script/ofxTavo.h"
#include "services/tavoWebview.h"
#include "toolkit/ofMain.h"

namespace {

using bench::Quiet;
using Clock = std::chrono::steady_clock;

class HostApp : public ofBaseApp {
 public:
  ofxTavo host;
  void setup() override { setupScriptHost(host); }
};

// A page that changes every frame: a block sliding without end.
const char kAnimatedPage[] =
    "<html><body style='margin:0'><style>@keyframes slide{from{left:0}to{left:800px}}</style>"
    "<div style='position:absolute;top:100px;width:200px;height:200px;background:#36c;"
    "animation:slide 2s linear infinite'></div></body></html>";

// 160 MB a turn of the page's loop, stopping at 3 GB should nothing end it.
const char kHungryPage[] =
    "<html><body><script>var k = [];"
    "(function g() { for (var i = 0; i < 20; i++) k.push(new Array(1 << 20).fill(i));"
    " if (k.length < 384) setTimeout(g, 0); })();</script></body></html>";

// A data folder of its own: the example's help page and the animated one.
const std::string& pagesFolder() {
  static const std::string dir = [] {
    std::string tmpl = "/tmp/tavo-bench-pages-XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    std::filesystem::create_directories(tmpl + "/help");
    std::filesystem::copy_file(std::string(TAVO_EXAMPLE_DATA) + "/help/guide.html", tmpl + "/help/guide.html");
    std::ofstream(tmpl + "/help/animated.html") << kAnimatedPage;
    std::ofstream(tmpl + "/help/hungry.html") << kHungryPage;
    return tmpl;
  }();
  return dir;
}

class Game {
 public:
  Game() {
    auto& window = bench::window();
    Quiet quiet;
    ofSetDataPathRoot(TAVO_EXAMPLE_DATA);
    RenderCore::getInstance();  // made once, with the example's shaders
    ofSetDataPathRoot(pagesFolder() + "/");
    ofEvents().clearAll();
    window.initialiseApp(&app);
    ScriptBinding<tavoWebview>::Register(app.host.L);
    window.runFrame();
    glFinish();
  }
  ~Game() {
    Quiet quiet;
    bench::window().exitApp();
    screens::clearForTesting();
    MainThreadQueue::instance().discard();
    ofEvents().clearAll();
    RenderCore::getInstance()->removeAllSheets();
    lua_close(app.host.L);
  }
  void run(const std::string& code) {
    Quiet quiet;
    app.host.executeString(code);
  }
  tavoWebview* page() {
    Poco::FastMutex::ScopedLock lock(*luaStateLockInstance());
    lua_getfield(app.host.L, LUA_GLOBALSINDEX, "page");
    tavoWebview* w = lua_isnil(app.host.L, -1) ? nullptr : ScriptBinding<tavoWebview>::check(app.host.L, -1);
    lua_pop(app.host.L, 1);
    return w;
  }
  void frame() {
    Quiet quiet;
    bench::window().runFrame();
    glFinish();
  }
  // The example page's panel, paper white, is on the window.
  static bool panelShown() {
    GLubyte px[4] = {};
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glReadPixels(512, 768 - 81, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return px[0] > 200 && px[1] > 200 && px[2] > 200;
  }

  HostApp app;
};

void BM_FrameWithHelpPage(benchmark::State& state) {
  Game game;
  const int page = int(state.range(0));
  if (page > 0) {
    game.run(page == 1 ? "page = tavoWebview('guide')" : "page = tavoWebview('animated')");
    // Until the page is drawn and, for the static page, the engine has gone
    // quiet (no new frame for a second: a scroll bar fading out, for one).
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    uint64_t last = 0;
    auto quietSince = Clock::now();
    while (Clock::now() < deadline) {
      game.frame();
      tavoWebview* w = game.page();
      WebView* view = w ? w->getController()->view() : nullptr;
      if (!view) continue;
      if (view->framesDelivered() != last) {
        last = view->framesDelivered();
        quietSince = Clock::now();
      }
      if (page == 2 && last > 5) break;
      if (page == 1 && last > 0 && Clock::now() - quietSince > std::chrono::seconds(1)) break;
    }
  }
  uint64_t frames0 = 0;
  if (tavoWebview* w = game.page())
    if (WebView* v = w->getController()->view()) frames0 = v->framesDelivered();
  for (auto _ : state) game.frame();
  if (tavoWebview* w = game.page())
    if (WebView* v = w->getController()->view())
      state.counters["engine_frames"] =
          benchmark::Counter(double(v->framesDelivered() - frames0), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FrameWithHelpPage)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("page")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinWarmUpTime(0.5)
    ->MinTime(2.0);

void BM_HelpPageShow(benchmark::State& state) {
  Game game;
  bool first = true;
  double decideMs = 0, drawMs = 0;
  int64_t shown = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    game.run("page = tavoWebview('guide')");
    double decided = -1, drawn = -1;
    const auto deadline = t0 + std::chrono::seconds(20);
    while (Clock::now() < deadline && drawn < 0) {
      game.frame();
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      tavoWebview* w = game.page();
      WebView* view = w ? w->getController()->view() : nullptr;
      if (decided < 0 && view && !view->lastDecidedUri().empty()) decided = ms;
      if (Game::panelShown()) drawn = ms;
    }
    state.SetIterationTime(drawn / 1000.0);
    if (drawn < 0) {
      state.SkipWithError("the page was not drawn within 20 s");
      break;
    }
    if (first) {
      state.counters["first_decide_ms"] = decided;
      state.counters["first_draw_ms"] = drawn;
      first = false;
    } else {
      decideMs += decided;
      drawMs += drawn;
      ++shown;
    }
    // Gone again: the page off the screens, the object collected.
    state.PauseTiming();
    screens::clearForTesting();
    game.run("page = nil collectgarbage() collectgarbage()");
    for (int i = 0; i < 5; ++i) game.frame();
    state.ResumeTiming();
  }
  if (shown > 0) {
    state.counters["decide_ms"] = decideMs / double(shown);
    state.counters["draw_ms"] = drawMs / double(shown);
  }
}
BENCHMARK(BM_HelpPageShow)->Iterations(11)->UseManualTime()->Unit(benchmark::kMillisecond);

// The resident memory of this process's page processes (its children named
// WPEWebProcess), in MB, the largest.
double largestPageProcessMb() {
  double largest = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    for (long pid = 0; children >> pid;) {
      const std::string proc = "/proc/" + std::to_string(pid);
      std::string name;
      std::getline(std::ifstream(proc + "/comm"), name);
      if (name != "WPEWebProcess") continue;
      std::ifstream status(proc + "/status");
      for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) largest = std::max(largest, std::stod(line.substr(6)) / 1024.0);
    }
  }
  return largest;
}

void BM_RunawayHelpPage(benchmark::State& state) {
  Game game;
  double peak = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    game.run("closed = false page = tavoWebview('hungry') page:setCompletionCallback(function() closed = true end)");
    const auto deadline = t0 + std::chrono::seconds(30);
    bool closed = false;
    while (!closed && Clock::now() < deadline) {
      game.frame();
      peak = std::max(peak, largestPageProcessMb());
      Poco::FastMutex::ScopedLock lock(*luaStateLockInstance());
      lua_getfield(game.app.host.L, LUA_GLOBALSINDEX, "closed");
      closed = lua_toboolean(game.app.host.L, -1);
      lua_pop(game.app.host.L, 1);
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    if (!closed) {
      state.SkipWithError("the page was not ended within 30 s");
      break;
    }
    state.PauseTiming();
    game.run("page = nil collectgarbage() collectgarbage()");
    state.ResumeTiming();
  }
  state.counters["peak_mb"] = peak;
}
BENCHMARK(BM_RunawayHelpPage)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
