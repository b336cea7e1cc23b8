#pragma once
// The one headless window (and GL context) of the benchmark program, opened
// on first use and kept, as the program's own is.
#include <cstdlib>

#include "toolkit/ofAppRunner.h"

inline ofAppSDLWindow& ensureWindow() {
  if (ofAppSDLWindow* w = ofGetWindowPtr()) return *w;
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  auto* w = new ofAppSDLWindow();
  if (!w->setup(1024, 768, OF_FULLSCREEN, true)) std::abort();
  return *w;
}
