#pragma once
// What the benchmarks share: the headless window and GL context, silenced
// output, CPU clocks.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/FrameHooks.h"
#include "toolkit/ofAppRunner.h"

namespace bench {

// The one headless window (and GL context) of the benchmark program, opened
// on first use and kept, as the program's own is; with a depth buffer, as the
// program's window has.
inline ofAppSDLWindow& window() {
  if (ofAppSDLWindow* w = ofGetWindowPtr()) return *w;
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  auto* w = new ofAppSDLWindow();
  w->enableDepthBuffer();
  if (!w->setup(1024, 768, OF_FULLSCREEN, true)) std::abort();
  hookRunLoop();  // as the application does
  return *w;
}
inline void ensureWindow() { window(); }

// A file descriptor (standard output by default) to /dev/null while alive:
// the loaders' progress lines.
class Quiet {
 public:
  explicit Quiet(int fd = 1) : fd_(fd) {
    std::fflush(stdout);
    std::fflush(stderr);
    saved_ = dup(fd_);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, fd_);
    close(null);
  }
  ~Quiet() {
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_, fd_);
    close(saved_);
  }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;

 private:
  int fd_;
  int saved_;
};

// A CPU clock (CLOCK_THREAD_CPUTIME_ID, CLOCK_PROCESS_CPUTIME_ID) in milliseconds.
inline double cpuMs(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

}  // namespace bench
