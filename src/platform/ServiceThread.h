#pragma once
// One thread that runs a service's jobs one after another, in the order they
// were handed over, so a platform service never blocks the main thread.
// Jobs report back by themselves (normally by posting to the main thread's
// completion queue). The thread starts with the first job; the destructor
// runs the jobs already handed over, then joins. A service kept for the whole
// run is simply never destroyed.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class ServiceThread {
 public:
  ServiceThread() = default;
  ~ServiceThread();
  ServiceThread(const ServiceThread&) = delete;
  ServiceThread& operator=(const ServiceThread&) = delete;

  // From any thread.
  void run(std::function<void()> job);
  // Waits up to `limit` for the jobs handed over so far to have run; true when
  // they have. At the end of the program: a job still running when the
  // process's own clean-up starts can use a library that is already gone.
  bool finish(std::chrono::milliseconds limit);

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::function<void()>> jobs_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};
