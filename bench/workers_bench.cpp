// Background workers: what the main thread pays to make one, to start a run
// and to deliver a completion; the round trip of a trivial job; and how many
// jobs N workers finish per second (no lock is held while a run goes on); the
// memory a large result costs on its way to the main state.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/Documents.h"
#include "script/BootScript.h"
#include "script/MainThread.h"
#include "script/MainThreadQueue.h"
#include "script/ScriptBinding.h"
#include "script/StateSetup.h"
#include "script/tavoAsycCurl.h"

namespace {

using Clock = std::chrono::steady_clock;

// Standard output goes nowhere while alive: every worker's boot script
// prints "tavo loaded".
class Quiet {
 public:
  Quiet() {
    std::fflush(stdout);
    saved_ = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~Quiet() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  int saved_;
};

// The main state as start-up leaves it, with the worker class registered.
struct MainState {
  lua_State* L;
  MainState() {
    setDocumentsDirectory("/tmp/tavo-bench-documents");
    L = luaL_newstate();
    luaL_openlibs(L);
    rememberMainThread(L);
    Quiet quiet;
    runBootScript(L);
    setRootPaths(L);
    ScriptBinding<tavoAsycCurl>::Register(L);
  }
  ~MainState() {
    lua_close(L);
    MainThreadQueue::instance().discard();
  }
  void run(const char* code) {
    if (luaL_dostring(L, code) != 0) {
      std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
      std::abort();
    }
  }
  bool isTrue(const char* global) {
    lua_getglobal(L, global);
    const bool v = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return v;
  }
  // Drains in a loop until the global is true, giving the processor away
  // between drains.
  void drainUntil(const char* global) {
    while (!isTrue(global)) {
      MainThreadQueue::instance().drain(L);
      std::this_thread::yield();
    }
  }
};

void BM_WorkerConstruct(benchmark::State& state) {
  MainState m;
  Quiet quiet;
  m.run("return function() return tavoAsycCurl() end");
  const int make = lua_gettop(m.L);
  for (auto _ : state) {
    lua_pushvalue(m.L, make);
    lua_call(m.L, 0, 1);
    state.PauseTiming();
    lua_pop(m.L, 1);
    lua_gc(m.L, LUA_GCCOLLECT, 0);  // closes the worker's state
    state.ResumeTiming();
  }
}
BENCHMARK(BM_WorkerConstruct)->Unit(benchmark::kMicrosecond);

// process on the main thread: storing the chunk and the callback, joining the
// last run's thread, pinning the box and starting the new thread.
void BM_ProcessCall(benchmark::State& state) {
  MainState m;
  {
    Quiet quiet;
    m.run("w = tavoAsycCurl() "
          "function cb() done = true end "
          "start = function() done = false w:process('return 1', cb) end");
  }
  lua_getglobal(m.L, "start");
  const int start = lua_gettop(m.L);
  std::vector<double> us;
  for (auto _ : state) {
    lua_pushvalue(m.L, start);
    const auto t0 = Clock::now();
    lua_call(m.L, 0, 0);
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(took);
    us.push_back(took * 1e6);
    m.drainUntil("done");
  }
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us[us.size() / 2];
}
BENCHMARK(BM_ProcessCall)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Draining one posted completion whose callback does nothing.
void BM_DeliverCompletion(benchmark::State& state) {
  MainState m;
  {
    Quiet quiet;
    m.run("w = tavoAsycCurl() function cb() end");
  }
  auto& queue = MainThreadQueue::instance();
  for (auto _ : state) {
    state.PauseTiming();
    m.run("w:process('return 1', cb)");
    while (queue.pending() == 0) {
    }
    state.ResumeTiming();
    queue.drain(m.L);
  }
}
BENCHMARK(BM_DeliverCompletion)->Unit(benchmark::kMicrosecond);

// From process to the callback's return, draining in a loop: median and 90th
// percentile of single round trips.
void BM_RoundTrip(benchmark::State& state) {
  MainState m;
  {
    Quiet quiet;
    m.run("w = tavoAsycCurl() function cb() done = true end");
  }
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    m.run("done = false w:process('return 1', cb)");
    m.drainUntil("done");
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(took);
    us.push_back(took * 1e6);
  }
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p90_us"] = us[us.size() * 9 / 10];
}
BENCHMARK(BM_RoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A loop count that takes about 1 ms of CPU in a worker's state.
long oneMillisecondOfWork() {
  static long count = [] {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_dostring(L, "return function(n) local x = 0 for i = 1, n do x = x + i % 7 end return x end");
    const int fn = lua_gettop(L);
    const long probe = 2000000;
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
      lua_pushvalue(L, fn);
      lua_pushnumber(L, double(probe));
      const auto t0 = Clock::now();
      lua_call(L, 1, 0);
      best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    lua_close(L);
    return long(double(probe) * 0.001 / best);
  }();
  return count;
}

// N workers at once, each running one job per round; arg 1: 0 for a trivial
// chunk, 1 for about 1 ms of CPU.
void BM_WorkersAtOnce(benchmark::State& state) {
  const int n = int(state.range(0));
  const bool cpu = state.range(1) != 0;
  MainState m;
  const std::string chunk =
      cpu ? "local x = 0 for i = 1, " + std::to_string(oneMillisecondOfWork()) + " do x = x + i % 7 end return x"
          : "return 1";
  lua_pushstring(m.L, chunk.c_str());
  lua_setglobal(m.L, "chunk");
  {
    Quiet quiet;
    m.run(("workers = {} for i = 1, " + std::to_string(n) + " do workers[i] = tavoAsycCurl() end "
           "function cb() left = left - 1 all = left == 0 end "
           "function round() all = false left = #workers for i = 1, #workers do workers[i]:process(chunk, cb) end end")
              .c_str());
  }
  for (auto _ : state) {
    m.run("round()");
    m.drainUntil("all");
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["jobs_per_s"] = benchmark::Counter(double(state.iterations()) * n, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WorkersAtOnce)
    ->ArgsProduct({{1, 8, 64}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A field of /proc/self/status in kB (VmRSS: resident now; VmHWM: the peak).
long statusKb(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  const std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') kb = std::atol(line + n + 1);
  std::fclose(f);
  return kb;
}

// A worker returning a 256 MiB string to its callback: how far the run, from
// process to the callback's return, raises the process's peak resident
// memory, in MiB and in multiples of the result.
void BM_WorkerLargeResult(benchmark::State& state) {
  const long mib = 256;
  MainState m;
  {
    Quiet quiet;
    m.run("w = tavoAsycCurl() function cb(s) got = #s done = true end");
  }
  double peak = 0;
  for (auto _ : state) {
    m.run("done = false got = nil collectgarbage()");
    const long before = statusKb("VmRSS");
    // Starts the peak again from the present resident set.
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f || std::fputs("5", f) < 0 || std::fclose(f) != 0) {
      state.SkipWithError("cannot reset the peak (/proc/self/clear_refs)");
      return;
    }
    m.run(("w:process(\"return string.rep('x', " + std::to_string(mib) + " * 1048576)\", cb)").c_str());
    m.drainUntil("done");
    peak = double(statusKb("VmHWM") - before) / 1024.0;
  }
  state.counters["peak_MiB"] = peak;
  state.counters["results"] = peak / double(mib);
}
BENCHMARK(BM_WorkerLargeResult)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
