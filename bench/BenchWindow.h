#pragma once
// The one headless window (and GL context) of the benchmark program, opened on
// first use and kept for the life of the process; with a depth buffer, as the
// program's window has.
#include <cstdlib>

#include "toolkit/ofMain.h"

inline ofAppSDLWindow& benchWindow() {
  static ofAppSDLWindow* window = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    auto* w = new ofAppSDLWindow();
    w->enableDepthBuffer();
    if (!w->setup(1024, 768, OF_FULLSCREEN, true)) std::abort();
    return w;
  }();
  return *window;
}
