#pragma once
// A signal a thread waiting in poll() watches beside its socket, so another
// thread can end the wait at once (the end of the program). Once raised it
// stays raised until cleared.
#include <atomic>

class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // From any thread.
  void raise();
  void clear();
  bool raised() const { return raised_; }
  // Readable while raised.
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::atomic<bool> raised_{false};
};
