#pragma once
// Waiting on the web engine in tests: it works in other processes, so a test
// pumps its main context (and, when given, runs frames) until what it waits
// for happens, with a deadline rather than a fixed sleep.
#include <SDL2/SDL.h>

#include <chrono>
#include <functional>

#include "platform/WebView.h"

namespace tavotest {

// Pumps (and calls step, when given, each round) until done() or the limit;
// returns done().
inline bool pumpUntil(const std::function<bool()>& done, const std::function<void()>& step = {},
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (step)
      step();
    else
      pumpWebViews();
    SDL_Delay(1);
  }
  return true;
}

}  // namespace tavotest
