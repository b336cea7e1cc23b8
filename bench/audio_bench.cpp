// The sound callback's cost with the example game's main patch and the bridge
// in place, and sound-file loading through "pavsoundfiler".
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <lua.hpp>
#include <physfs.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/support/ZipWriter.h"
#include "BenchSupport.h"
#include "audio/pavsoundfiler.h"
#include "audio/tavoPd.h"
#include "toolkit/ofxPd.h"

namespace {

constexpr int kRate = 22050;
constexpr int kFrames = 512;  // 8 Pd ticks, as the program runs
constexpr double kBufferSeconds = double(kFrames) / kRate;

ofxPd& engine() {
  static ofxPd* pd = [] {
    ofxPd* p = pdInstance();
    if (!p->init(2, 0, kRate, 8)) std::abort();
    p->lock();
    pavsoundfiler_setup();
    p->unlock();
    p->dspOn();
    return p;
  }();
  return *pd;
}

double threadCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// The example's main patch, its level pack mounted as the program does, and
// one bridge in a Lua state of its own; closed again when it goes.
class ExamplePatch {
 public:
  ExamplePatch() {
    const std::string data = TAVO_EXAMPLE_DATA;
    engine();
    if (PHYSFS_isInit()) PHYSFS_deinit();
    PHYSFS_init(nullptr);
    PHYSFS_mount((data + "/world_packs/level_pack").c_str(), "level_pack", 0);
    {
      bench::Quiet quiet;
      patch_ = engine().openPatch(data + "/veldorin_/pd_audio/main_audio.pd");
    }
    if (!patch_.isValid()) return;
    L_ = luaL_newstate();
    luaL_openlibs(L_);
    ScriptBinding<tavoPd>::Register(L_);
    luaL_dostring(L_,
                  "p = tavoPd() function queue(n) for i = 1, n do p:addTrigger(45 + i % 24, 0.5, 0) end end "
                  "function bangs() return p:getBangs() end");
  }
  ~ExamplePatch() {
    if (L_) lua_close(L_);
    engine().closePatch(patch_);
    PHYSFS_deinit();
  }
  ExamplePatch(const ExamplePatch&) = delete;
  ExamplePatch& operator=(const ExamplePatch&) = delete;

  bool ok() const { return L_ != nullptr; }
  // Queues n triggers through the script.
  void queue(int n) {
    lua_getglobal(L_, "queue");
    lua_pushinteger(L_, n);
    lua_call(L_, 1, 0);
  }
  // The "toOF" bangs the bridge has had.
  int bangs() {
    lua_getglobal(L_, "bangs");
    lua_call(L_, 0, 1);
    const int n = static_cast<int>(lua_tointeger(L_, -1));
    lua_pop(L_, 1);
    return n;
  }

 private:
  pd::Patch patch_;
  lua_State* L_ = nullptr;
};

// Each iteration queues `triggers` through the script, then runs one sound
// callback, timed by the thread's CPU clock.
void BM_ExamplePatchCallback(benchmark::State& state) {
  const int triggers = static_cast<int>(state.range(0));
  ExamplePatch example;
  if (!example.ok()) {
    state.SkipWithError("main patch did not open");
    return;
  }

  std::vector<float> out(kFrames * 2);
  double cpu = 0;
  for (auto _ : state) {
    example.queue(triggers);
    const double t0 = threadCpuSeconds();
    engine().audioOut(out.data(), kFrames, 2);
    const double t = threadCpuSeconds() - t0;
    cpu += t;
    state.SetIterationTime(t);
    benchmark::DoNotOptimize(out.data());
  }
  const double perBuffer = cpu / double(state.iterations());
  state.counters["realtime_x"] = kBufferSeconds / perBuffer;
  state.counters["budget_%"] = 100.0 * perBuffer / kBufferSeconds;
}
BENCHMARK(BM_ExamplePatchCallback)->Arg(0)->Arg(10)->Arg(100)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The example patch bangs "toOF" every 250 ms, once in about eleven buffers,
// and only that buffer sends the queued triggers: averaged over buffers as
// above, its cost is spread thin. Here each iteration queues `triggers`, runs
// buffers until the bang comes, and times that buffer alone.
void BM_ExamplePatchFlushBuffer(benchmark::State& state) {
  const int triggers = static_cast<int>(state.range(0));
  ExamplePatch example;
  if (!example.ok()) {
    state.SkipWithError("main patch did not open");
    return;
  }

  std::vector<float> out(kFrames * 2);
  double cpu = 0;
  long buffers = 0;
  for (auto _ : state) {
    example.queue(triggers);
    const int before = example.bangs();
    for (;;) {
      const double t0 = threadCpuSeconds();
      engine().audioOut(out.data(), kFrames, 2);
      const double t = threadCpuSeconds() - t0;
      ++buffers;
      if (example.bangs() != before) {
        cpu += t;
        state.SetIterationTime(t);
        break;
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  const double perBuffer = cpu / double(state.iterations());
  state.counters["budget_%"] = 100.0 * perBuffer / kBufferSeconds;
  state.counters["buffers_per_bang"] = double(buffers) / double(state.iterations());
}
BENCHMARK(BM_ExamplePatchFlushBuffer)
    ->Arg(0)
    ->Arg(11)
    ->Arg(110)
    ->Arg(1100)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// A 16-bit stereo WAVE file of `frames` frames.
std::string waveFile(int frames) {
  std::string out;
  auto u16 = [&](uint32_t v) { out += char(v & 0xff), out += char(v >> 8 & 0xff); };
  auto u32 = [&](uint32_t v) { u16(v & 0xffff), u16(v >> 16); };
  const uint32_t bytes = uint32_t(frames) * 4;
  out += "RIFF", u32(36 + bytes), out += "WAVEfmt ", u32(16), u16(1), u16(2), u32(kRate), u32(kRate * 4), u16(4), u16(16);
  out += "data", u32(bytes);
  for (int i = 0; i < frames; ++i) u16(uint16_t(i * 7)), u16(uint16_t(i * 13));
  return out;
}

// Loads a 10-second file into two arrays with -resize; frames per second.
void BM_LoadSoundFile(benchmark::State& state) {
  const bool fromZip = state.range(0) != 0;
  const int frames = 10 * kRate;
  engine();
  const auto dir = std::filesystem::temp_directory_path() / ("tavo-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "folder");
  const std::string wav = waveFile(frames);
  std::ofstream(dir / "folder" / "take.wav", std::ios::binary) << wav;
  tavotest::ZipWriter zip;
  zip.add("take.wav", wav);
  zip.save((dir / "pack.zip").string());
  std::ofstream(dir / "load.pd") << "#N canvas 0 0 450 300 12;\n#X obj 30 30 r benchCmd;\n#X obj 30 60 pavsoundfiler;\n"
                                    "#X obj 200 30 table benchL;\n#X obj 200 60 table benchR;\n#X connect 0 0 1 0;\n";

  if (PHYSFS_isInit()) PHYSFS_deinit();
  PHYSFS_init(nullptr);
  PHYSFS_mount((dir / (fromZip ? "pack.zip" : "folder")).string().c_str(), "", 1);
  pd::Patch patch = engine().openPatch((dir / "load.pd").string());
  pd::List args;
  args.addSymbol("-resize");
  args.addSymbol("take.wav");
  args.addSymbol("benchL");
  args.addSymbol("benchR");
  {
    bench::Quiet quiet;
    for (auto _ : state) engine().sendMessage("benchCmd", "read", args);
  }
  if (engine().arraySize("benchL") != frames) state.SkipWithError("the file did not load");
  state.SetItemsProcessed(state.iterations() * frames);
  state.SetLabel(fromZip ? "zip pack" : "folder");

  engine().closePatch(patch);
  PHYSFS_deinit();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LoadSoundFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
