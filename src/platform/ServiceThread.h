#pragma once
// One thread that runs a service's jobs one after another, in the order they
// were handed over, so a platform service never blocks the main thread.
// Jobs report back by themselves (normally by posting to the main thread's
// completion queue). A job may answer that it is not done yet (its store was
// busy, its batch was not sent) and be run again later. The thread starts
// with the first job; the destructor runs the jobs already handed over, then
// joins. A service kept for the whole run is simply never destroyed.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class ServiceThread {
 public:
  using Clock = std::chrono::steady_clock;

  // What a job handed over with runUntilDone answers when it has run. Once
  // the thread is stopping, a job that is not done is dropped.
  class Answer {
   public:
    static Answer done() { return Answer(Kind::Done, {}); }
    // Not done (a busy store): it runs again after the jobs handed over in
    // the meantime, or after `pause` when there are none. Still owed:
    // finish() waits for it.
    static Answer retry(Clock::duration pause) { return Answer(Kind::Retry, pause); }
    // Not done, but nothing is owed (a batch the server did not take): it runs
    // again after `pause`, unless another job is handed over first, which then
    // takes its place. finish() does not wait for it.
    static Answer retryUnlessNewer(Clock::duration pause) { return Answer(Kind::RetryUnlessNewer, pause); }

   private:
    friend class ServiceThread;
    enum class Kind { Done, Retry, RetryUnlessNewer };
    Answer(Kind kind, Clock::duration pause) : kind_(kind), pause_(pause) {}
    Kind kind_;
    Clock::duration pause_;
  };

  ServiceThread() = default;
  ~ServiceThread();
  ServiceThread(const ServiceThread&) = delete;
  ServiceThread& operator=(const ServiceThread&) = delete;

  // From any thread.
  void run(std::function<void()> job);
  void runUntilDone(std::function<Answer()> job);
  // Waits for the jobs handed over so far to have run (tests, benchmarks).
  void finish();
  // Waits up to `limit` for the jobs handed over so far to have run; true when
  // they have. At the end of the program: a job still running when the
  // process's own clean-up starts can use a library that is already gone.
  bool finish(std::chrono::milliseconds limit);

  // For jobs: whether others wait behind the one running.
  bool jobsWaiting();
  // For jobs: the owner is going; the jobs left run, nothing is retried.
  bool stopping() const { return stopping_; }

 private:
  using Job = std::function<Answer()>;
  void loop();
  bool idle() const { return jobs_.empty() && !busy_; }

  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<Job> jobs_;
  Job standby_;  // answered retryUnlessNewer; due at standbyAt_
  Clock::time_point standbyAt_;
  bool busy_ = false;
  std::atomic<bool> stopping_{false};  // written under mutex_, read also by running jobs
  std::thread thread_;
};
