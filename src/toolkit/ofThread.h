#pragma once
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <mutex>

// A thread object whose threadedFunction runs on its own thread; lock/unlock
// guard the object's data between that thread and its owner.
//
// The destructor joins, but it runs after a derived class's members are gone:
// a derived class whose threadedFunction uses its own members joins in its
// own destructor first (waitForThread(false)).
class ofThread {
 public:
  // Every thread gets this much stack: a script run on it may parse XML as
  // deep as the Lua stack allows (about 8,000 levels), which the parser does
  // recursively. Measured: about 250 bytes a level optimised (2 MiB for
  // 8,000), about twice that in an unoptimised ThreadSanitizer build. Only
  // the pages a thread touches are committed.
  static constexpr std::size_t kStackSize = 16u << 20;

  ofThread() = default;
  virtual ~ofThread();
  ofThread(const ofThread&) = delete;
  ofThread& operator=(const ofThread&) = delete;

  // Starts threadedFunction on a new thread; a finished earlier thread is
  // joined first. False when nothing started: a thread of this object still
  // runs, or the system cannot create one.
  bool startThread(bool blocking = true, bool verbose = false);
  void stopThread();
  // Joins the thread (not from the thread itself); stop also clears the
  // running flag first.
  void waitForThread(bool stop = true);

  bool lock();
  void unlock();

 protected:
  virtual void threadedFunction() {}
  std::atomic<bool> running_{false};

 private:
  static void* entry(void* self);

  pthread_t thread_{};
  bool joinable_ = false;
  std::mutex mutex_;
  bool blocking_ = true;
};
