#include "toolkit/ofThread.h"

ofThread::~ofThread() { waitForThread(true); }

void ofThread::startThread(bool blocking, bool verbose) {
  (void)verbose;
  if (running_.load()) return;
  if (thread_.joinable()) thread_.join();
  blocking_ = blocking;
  running_ = true;
  thread_ = std::thread([this] {
    threadedFunction();
    running_ = false;
  });
}

void ofThread::stopThread() { running_ = false; }

void ofThread::waitForThread(bool stop) {
  if (stop) stopThread();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool ofThread::lock() {
  if (blocking_) {
    mutex_.lock();
    return true;
  }
  return mutex_.try_lock();
}

void ofThread::unlock() { mutex_.unlock(); }
