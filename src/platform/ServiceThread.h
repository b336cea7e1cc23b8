#pragma once
// One thread that runs a service's jobs one after another, in the order they
// were handed over, so a platform service never blocks the main thread.
// Jobs report back by themselves (normally by posting to the main thread's
// completion queue). The thread starts with the first job; the destructor
// runs the jobs already handed over, then joins. A service kept for the whole
// run is simply never destroyed.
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

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};
