// The end of the program waits (a bounded time) for the jobs a service
// thread was handed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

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
