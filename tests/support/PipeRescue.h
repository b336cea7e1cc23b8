#pragma once
// For tests of loaders given a named pipe: if the scope is still running after
// the limit, the pipe is opened for writing once, which lets a reader blocked
// in open() go on, so a loader that waits for a writer fails the test instead
// of hanging it.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tavotest {

class PipeRescue {
 public:
  explicit PipeRescue(std::string pipe, std::chrono::seconds limit = std::chrono::seconds(20))
      : pipe_(std::move(pipe)), thread_([this, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (cv_.wait_for(lock, limit, [this] { return done_; })) return;
          rescued_ = true;
          const int fd = open(pipe_.c_str(), O_WRONLY | O_NONBLOCK);
          if (fd >= 0) close(fd);
        }) {}
  ~PipeRescue() { finish(); }
  PipeRescue(const PipeRescue&) = delete;
  PipeRescue& operator=(const PipeRescue&) = delete;

  // Ends the watch; true when the reader had to be let go.
  bool finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_one();
    if (thread_.joinable()) thread_.join();
    return rescued_;
  }

 private:
  std::string pipe_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false, rescued_ = false;
  std::thread thread_;
};

}  // namespace tavotest
