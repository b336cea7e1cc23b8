// The end of the program waits (a bounded time) for the jobs a service
// thread was handed; jobs that are not done run again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Watchdog.h"
#include "platform/ServiceThread.h"

using namespace std::chrono_literals;

TEST(ServiceThread, FinishWaitsForTheJobsHandedOverUpToItsLimit) {
  ServiceThread thread;
  EXPECT_TRUE(thread.finish(0ms));  // nothing handed over

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> ran{0};
  thread.run([released, &ran] {
    released.wait();
    ++ran;
  });
  thread.run([&ran] { ++ran; });
  EXPECT_FALSE(thread.finish(20ms));  // the first job is still running
  EXPECT_EQ(ran.load(), 0);

  release.set_value();
  EXPECT_TRUE(thread.finish(10s));
  EXPECT_EQ(ran.load(), 2);
}

// A job that is not done runs again: a retried one is still owed (finish
// waits for it) and runs after the jobs handed over meanwhile; one that may
// wait for a newer job is not owed, and that newer job takes its place.
TEST(ServiceThread, JobsThatAreNotDoneRunAgain) {
  tavotest::Watchdog dog("jobs run again");
  using Answer = ServiceThread::Answer;
  ServiceThread thread;
  std::mutex m;
  std::vector<std::string> ran;
  auto note = [&](std::string what) {
    std::lock_guard<std::mutex> g(m);
    ran.push_back(std::move(what));
  };
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  thread.run([released] { released.wait(); });
  thread.runUntilDone([&, tries = 0]() mutable {
    note("busy" + std::to_string(++tries));
    return tries < 3 ? Answer::retry(1ms) : Answer::done();
  });
  thread.run([&] { note("other"); });
  release.set_value();
  thread.finish();
  EXPECT_EQ(ran, (std::vector<std::string>{"busy1", "other", "busy2", "busy3"}));

  ran.clear();
  thread.runUntilDone([&] {
    note("unsent");
    return Answer::retryUnlessNewer(1h);
  });
  EXPECT_TRUE(thread.finish(10s));  // nothing owed
  thread.run([&] { note("newer"); });
  thread.finish();
  std::promise<void> retried;
  thread.runUntilDone([&, tries = 0]() mutable {
    note("soon");
    if (++tries < 2) return Answer::retryUnlessNewer(1ms);
    retried.set_value();
    return Answer::done();
  });
  retried.get_future().wait();
  thread.finish();
  EXPECT_EQ(ran, (std::vector<std::string>{"unsent", "newer", "soon", "soon"}));
}

// Once the owner is going, the jobs left still run, and nothing is retried:
// a store that stays busy does not keep the end waiting.
TEST(ServiceThread, NothingIsRetriedOnceStopping) {
  tavotest::Watchdog dog("stopping");
  using Answer = ServiceThread::Answer;
  std::atomic<int> paused{0}, stopped{0};
  {
    ServiceThread thread;
    std::promise<void> started;
    thread.runUntilDone([&] {
      if (++paused == 1) started.set_value();
      return Answer::retry(1h);
    });
    started.get_future().wait();
  }
  EXPECT_LE(paused.load(), 2);  // the stop ends its pause
  {
    ServiceThread thread;
    std::promise<void> started;
    thread.runUntilDone([&] {
      ++stopped;
      started.set_value();
      while (!thread.stopping()) std::this_thread::sleep_for(1ms);
      return Answer::retry(0ms);
    });
    started.get_future().wait();
  }
  EXPECT_EQ(stopped.load(), 1);
}
