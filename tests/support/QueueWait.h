#pragma once
// Waiting in tests for what worker threads hand to the main thread: the test
// drains the real main-thread queue as the run loop would, with a deadline
// rather than a fixed sleep.
#include <lua.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "Watchdog.h"
#include "script/MainThreadQueue.h"

namespace tavotest {

// Drains the queue into L, frame by frame, until done(); false when it is
// still not done at the limit. A watchdog (named by what) ends the program
// should a drain hang.
inline bool drainQueueUntil(lua_State* L, const std::string& what, const std::function<bool()>& done,
                            std::chrono::seconds limit) {
  Watchdog dog("waiting for " + what, limit + std::chrono::seconds(30));
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    MainThreadQueue::instance().drain(L);
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace tavotest
