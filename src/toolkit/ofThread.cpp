/*
 * Runs threadedFunction on a pthread with a fixed large stack and clears running_ when it returns.
 * startThread joins any finished earlier run first, and waitForThread joins unless it is called
 * from the thread itself.
 */
#include "toolkit/ofThread.h"

ofThread::~ofThread() { waitForThread(true); }

void* ofThread::entry(void* self) {
  auto* t = static_cast<ofThread*>(self);
  t->threadedFunction();
  t->running_ = false;
  return nullptr;
}

bool ofThread::startThread(bool blocking, bool verbose) {
  (void)verbose;
  if (running_.load()) return false;
  waitForThread(false);
  blocking_ = blocking;
  running_ = true;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStackSize);
  const bool started = pthread_create(&thread_, &attr, &ofThread::entry, this) == 0;
  pthread_attr_destroy(&attr);
  joinable_ = started;
  if (!started) running_ = false;
  return started;
}

void ofThread::stopThread() { running_ = false; }

void ofThread::waitForThread(bool stop) {
  if (stop) stopThread();
  if (!joinable_ || pthread_equal(thread_, pthread_self())) return;
  pthread_join(thread_, nullptr);
  joinable_ = false;
}

// A blocking thread waits for the mutex; a non-blocking one only tries, so false means the other
// side holds it.
bool ofThread::lock() {
  if (blocking_) {
    mutex_.lock();
    return true;
  }
  return mutex_.try_lock();
}

void ofThread::unlock() { mutex_.unlock(); }
