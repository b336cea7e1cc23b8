// Whole tavo processes, started as a player starts them, headless:
//
// BM_StartToMain: `tavo --help`, which returns from main at once, from the
// spawn to its end: loading and relocating the program's libraries, their
// start-up code, and main. child_cpu_ms: the process's CPU time (user and
// system), which the machine's load moves less than the wall time.
//
// BM_StartToFirstFrame: the example game from the spawn until its first frame
// is done (a line its second `tavo.update` writes), then killed.
//
// BM_IdleMaxRss: the example game running 120 frames with no help page
// shown; maxrss_mb is the process's peak resident memory (the kernel's
// ru_maxrss), the time is the whole run's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string tempFolder(const char* name) {
  std::string tmpl = std::string("/tmp/") + name + "-XXXXXX";
  if (!mkdtemp(tmpl.data())) std::abort();
  return tmpl;
}

// The example's data folder with one line added to its main script: the
// second update (the first frame is done) says so.
const std::string& firstFrameGame() {
  static const std::string dir = [] {
    const fs::path example(TAVO_EXAMPLE_DATA);
    const fs::path root = tempFolder("tavo-bench-start");
    for (const auto& entry : fs::directory_iterator(example))
      if (entry.path().filename() != "veldorin_") fs::create_directory_symlink(entry.path(), root / entry.path().filename());
    fs::create_directory(root / "veldorin_");
    for (const auto& entry : fs::directory_iterator(example / "veldorin_"))
      if (entry.path().filename() != "core.lua") fs::create_symlink(entry.path(), root / "veldorin_" / entry.path().filename());
    fs::copy_file(example / "veldorin_" / "core.lua", root / "veldorin_" / "core.lua");
    std::ofstream(root / "veldorin_" / "core.lua", std::ios::app)
        << "\ndo local updates, update = 0, tavo.update\n"
           "function tavo.update(ms) update(ms) updates = updates + 1\n"
           "if updates == 2 then print('first frame done') end end end\n";
    return root.string();
  }();
  return dir;
}

const std::string& documents() {
  static const std::string dir = tempFolder("tavo-bench-docs");
  return dir;
}

// A child tavo: standard output to a pipe (or /dev/null), standard error to /dev/null.
struct Child {
  pid_t pid = -1;
  int out = -1;  // read end of its standard output, when piped

  Child(const std::vector<std::string>& args, bool pipeOut) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    setenv("VELDORIN_OSC_PORT", "off", 1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    if (pipeOut) {
      if (pipe(fds) != 0) std::abort();
      posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
      posix_spawn_file_actions_addclose(&actions, fds[0]);
      posix_spawn_file_actions_addclose(&actions, fds[1]);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv{const_cast<char*>(TAVO_EXE_PATH)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid, TAVO_EXE_PATH, &actions, nullptr, argv.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    if (pipeOut) {
      close(fds[1]);
      out = fds[0];
    }
  }
  // Reads standard output until the text has come; false at its end without it.
  bool readUntil(const std::string& text) {
    std::string seen;
    char buf[4096];
    while (seen.find(text) == std::string::npos) {
      const ssize_t n = read(out, buf, sizeof buf);
      if (n <= 0) return false;
      seen.append(buf, std::size_t(n));
    }
    return true;
  }
  // Waits for the end: its resource use.
  rusage wait() {
    if (out >= 0) close(out);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return usage;
  }
};

double cpuMsOf(const rusage& u) {
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

void BM_StartToMain(benchmark::State& state) {
  double cpu = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    Child child({"--help"}, false);
    cpu += cpuMsOf(child.wait());
    state.SetIterationTime(msSince(t0) / 1000.0);
  }
  state.counters["child_cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StartToMain)->Iterations(30)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StartToFirstFrame(benchmark::State& state) {
  const std::vector<std::string> args{"--headless", "--documents", documents(), firstFrameGame()};
  double cpu = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    Child child(args, true);
    const bool done = child.readUntil("first frame done");
    state.SetIterationTime(msSince(t0) / 1000.0);
    kill(child.pid, SIGKILL);
    cpu += cpuMsOf(child.wait());
    if (!done) {
      state.SkipWithError("the game ended before its first frame");
      break;
    }
  }
  // Up to the kill, a moment after the line.
  state.counters["child_cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StartToFirstFrame)->Iterations(7)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_IdleMaxRss(benchmark::State& state) {
  const std::vector<std::string> args{"--headless", "--frames", "120", "--documents", documents(), TAVO_EXAMPLE_DATA};
  double peak = 0;
  for (auto _ : state) {
    Child child(args, false);
    peak += double(child.wait().ru_maxrss) / 1024.0;
  }
  state.counters["maxrss_mb"] = benchmark::Counter(peak, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_IdleMaxRss)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
