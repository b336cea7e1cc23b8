// The main-thread queue on its own: order, the lock, posts during a drain,
// many posting threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "LuaTestState.h"
#include "Watchdog.h"
#include "script/LuaLock.h"
#include "script/MainThreadQueue.h"

namespace {

struct MainThreadQueueTest : ::testing::Test {
  // The queue is a process-wide instance, so leftover tasks are discarded before and after each
  // test to keep one test's posts out of another.
  MainThreadQueue& queue = MainThreadQueue::instance();
  void SetUp() override { queue.discard(); }
  void TearDown() override { queue.discard(); }
};

bool lockHeld() {
  Poco::FastMutex* lock = luaStateLockInstance();
  // If tryLock fails, some holder has the lock; if it succeeds, the lock was free and is released
  // at once.
  if (!lock->tryLock()) return true;
  lock->unlock();
  return false;
}

TEST_F(MainThreadQueueTest, RunsInOrderUnderTheLockAndLaterPostsWaitForTheNextDrain) {
  tavotest::LuaTestState lua;
  std::vector<int> ran;
  bool alwaysLocked = true;
  for (int i = 1; i <= 3; ++i) {
    queue.post([&, i](lua_State* L) {
      EXPECT_EQ(L, lua.L);
      alwaysLocked = alwaysLocked && lockHeld();
      ran.push_back(i);
      // A task posted during a drain is not run by that drain: this drain returns 3, and the next
      // drain returns 1 and runs it.
      if (i == 2) queue.post([&](lua_State*) { ran.push_back(4); });  // the next drain's
    });
  }
  EXPECT_EQ(queue.pending(), 3u);
  EXPECT_EQ(queue.drain(lua.L), 3u);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(alwaysLocked);
  // Once the drain has finished, the lock is free again.
  EXPECT_FALSE(lockHeld());
  EXPECT_EQ(queue.drain(lua.L), 1u);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(queue.drain(lua.L), 0u);
}

TEST_F(MainThreadQueueTest, PostsFromManyThreadsRunOnceEachInTheirThreadsOrder) {
  tavotest::Watchdog dog("posting threads");
  constexpr int kThreads = 8, kPosts = 2000;
  std::vector<int> next(kThreads, 0);
  int outOfOrder = 0, total = 0;
  std::atomic<int> finished{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) {
        queue.post([&, t, i](lua_State*) {
          // Each thread posts 0, 1, 2 and so on, so any task that finds next[t] different from its
          // own i ran out of that thread's posting order.
          if (next[t] != i) ++outOfOrder;
          next[t] = i + 1;
          ++total;
        });
      }
      ++finished;
    });
  }
  while (finished < kThreads) queue.drain(nullptr);  // draining while they post
  for (auto& p : posters) p.join();
  queue.drain(nullptr);
  EXPECT_EQ(total, kThreads * kPosts);
  EXPECT_EQ(outOfOrder, 0);
}

TEST_F(MainThreadQueueTest, DiscardDropsTasksUnrun) {
  bool ran = false;
  queue.post([&](lua_State*) { ran = true; });
  // Discarded tasks never run, and a later drain finds nothing to run.
  queue.discard();
  EXPECT_EQ(queue.drain(nullptr), 0u);
  EXPECT_FALSE(ran);
}

}  // namespace
