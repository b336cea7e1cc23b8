#pragma once
#include <atomic>
#include <mutex>
#include <thread>

// A thread object whose threadedFunction runs on its own thread; lock/unlock
// guard the object's data between that thread and its owner.
class ofThread {
 public:
  ofThread() = default;
  virtual ~ofThread();
  ofThread(const ofThread&) = delete;
  ofThread& operator=(const ofThread&) = delete;

  void startThread(bool blocking = true, bool verbose = false);
  void stopThread();
  void waitForThread(bool stop = true);
  bool isThreadRunning() const { return running_.load(); }

  bool lock();
  void unlock();

 protected:
  virtual void threadedFunction() {}
  std::atomic<bool> running_{false};

 private:
  std::thread thread_;
  std::mutex mutex_;
  bool blocking_ = true;
};
