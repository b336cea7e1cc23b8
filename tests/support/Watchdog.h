#pragma once
// Ends the test program with a message when a scope takes longer than it may:
// a deadlock then fails the run instead of hanging it.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tavotest {

class Watchdog {
 public:
  explicit Watchdog(std::string what, std::chrono::seconds limit = std::chrono::seconds(30))
      : Watchdog(limit, [what = std::move(what), limit] {
          std::fprintf(stderr, "watchdog: '%s' still running after %lld s\n", what.c_str(),
                       static_cast<long long>(limit.count()));
          std::fflush(stderr);
          std::abort();
        }) {}
  // Runs act once instead when the limit passes, and lets the scope go on.
  Watchdog(std::chrono::seconds limit, std::function<void()> act)
      : thread_([this, limit, act = std::move(act)] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (cv_.wait_for(lock, limit, [this] { return done_; })) return;
          fired_ = true;
          act();
        }) {}
  ~Watchdog() { finish(); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Ends the watch; true when the limit had passed.
  bool finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_one();
    if (thread_.joinable()) thread_.join();
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false, fired_ = false;
  std::thread thread_;
};

// For loaders given a named pipe: past the limit, the pipe is opened for
// writing once, which lets a reader blocked in open() go on, so a loader that
// waits for a writer fails its test instead of hanging it. finish() says
// whether it had to.
class PipeRescue : public Watchdog {
 public:
  explicit PipeRescue(const std::string& pipe, std::chrono::seconds limit = std::chrono::seconds(20))
      : Watchdog(limit, [pipe] {
          const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
          if (fd >= 0) close(fd);
        }) {}
};

}  // namespace tavotest
