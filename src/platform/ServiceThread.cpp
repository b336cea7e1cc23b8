/*
 * Runs handed-over jobs in order on one worker thread, started lazily. runUntilDone queues a job
 * under mutex_ and starts the thread when there is none. loop takes jobs from the front, runs each
 * without the lock, and, by its Answer, drops it, queues it again at the back, or parks it as
 * standby_. wake_ signals new jobs and stopping; idle_ wakes finish() waiters once the queue
 * empties.
 */
#include "platform/ServiceThread.h"

ServiceThread::~ServiceThread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so it cannot slip between loop's predicate check and its wait.
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void ServiceThread::run(std::function<void()> job) {
  runUntilDone([job = std::move(job)] {
    job();
    return Answer::done();
  });
}

void ServiceThread::runUntilDone(std::function<Answer()> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
    // Started under the lock, so two first callers cannot both start a thread.
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
  }
  wake_.notify_one();
}

void ServiceThread::finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return idle(); });
}

bool ServiceThread::finish(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return idle_.wait_for(lock, limit, [this] { return idle(); });
}

bool ServiceThread::jobsWaiting() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !jobs_.empty();
}

void ServiceThread::loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (standby_ && !stopping_)
      wake_.wait_until(lock, standbyAt_, [this] { return stopping_ || !jobs_.empty(); });
    else
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    Job job;
    if (!jobs_.empty()) {
      job = std::move(jobs_.front());
      jobs_.pop_front();
    } else if (stopping_) {
      break;  // nothing left
    } else {
      // The wait timed out with no job queued: the standby job is due.
      job = std::move(standby_);  // its pause is over
    }
    standby_ = nullptr;  // a newer job takes its place
    busy_ = true;
    lock.unlock();
    const Answer answer = job();
    if (answer.kind_ == Answer::Kind::Done) job = nullptr;  // what it holds goes before finish() can return
    lock.lock();
    busy_ = false;
    if (answer.kind_ == Answer::Kind::Retry && !stopping_) {
      // After the others, with a pause when it is alone.
      const bool alone = jobs_.empty();
      jobs_.push_back(std::move(job));
      // Alone, the retry waits out its pause unless stopping; jobs handed over meanwhile wait too.
      if (alone) wake_.wait_for(lock, answer.pause_, [this] { return stopping_.load(); });
    } else if (answer.kind_ == Answer::Kind::RetryUnlessNewer && !stopping_ && jobs_.empty()) {
      standby_ = std::move(job);
      standbyAt_ = Clock::now() + answer.pause_;
    }
    // A standby job is not owed, since idle() looks only at jobs_ and busy_.
    if (jobs_.empty()) idle_.notify_all();
  }
  idle_.notify_all();
}
