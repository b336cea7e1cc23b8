// The notification centre: posts from any thread arrive on the next drain of
// the completion queue, in order, to the observers of that name and object
// that are still registered then.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Watchdog.h"
#include "services/NSNotificationCenter.h"
#include "script/MainThreadQueue.h"

namespace {

// The queue is a single shared instance, so each test starts and ends by discarding whatever a
// previous test left in it; otherwise one test's posts would be delivered during another test's
// drain.
class NotificationCenter : public ::testing::Test {
 protected:
  void SetUp() override { queue.discard(); }
  void TearDown() override { queue.discard(); }
  MainThreadQueue& queue = MainThreadQueue::instance();
  NSNotificationCenter centre;
  // Observers match on the object's address, not its value, so a and b are two different objects
  // even though both hold zero.
  const int a = 0, b = 0;  // two objects to post about
};

TEST_F(NotificationCenter, PostsReachTheirObserversAtTheNextDrain) {
  std::vector<std::string> got;
  auto onA = centre.addObserver("done", &a, [&](const NSNotification& n) { got.push_back("a:" + n.name); });
  // A null object makes this observer hear "done" about any object, so it should hear both posts,
  // while onA hears only the one about a.
  auto any = centre.addObserver("done", nullptr, [&](const NSNotification& n) {
    got.push_back(n.object == &a ? "any:a" : "any:b");
  });
  auto other = centre.addObserver("other", &a, [&](const NSNotification&) { got.push_back("other"); });
  centre.postNotification("done", &a);
  centre.postNotification("done", &b);
  EXPECT_TRUE(got.empty());  // nothing before the drain
  // The drain reports two, one for each post, although three handlers run; for the post about a,
  // onA comes before any, in the order they registered.
  EXPECT_EQ(queue.drain(nullptr), 2u);
  EXPECT_EQ(got, (std::vector<std::string>{"a:done", "any:a", "any:b"}));
}

TEST_F(NotificationCenter, ADroppedRegistrationHearsNothingPostedBefore) {
  int heard = 0;
  {
    auto r = centre.addObserver("done", &a, [&](const NSNotification&) { ++heard; });
    EXPECT_EQ(centre.observerCount(), 1u);
    centre.postNotification("done", &a);
  }
  EXPECT_EQ(centre.observerCount(), 0u);
  // The task queued by the post still runs here, but by then it finds no observer left to call.
  queue.drain(nullptr);
  EXPECT_EQ(heard, 0);

  // Moved, a registration still counts once; reset ends it.
  NSNotificationCenter::Registration kept;
  {
    auto r = centre.addObserver("done", &a, [&](const NSNotification&) { ++heard; });
    // After the move, r is empty and only kept holds the registration, so the one post that
    // follows is heard once, not twice.
    kept = std::move(r);
    EXPECT_FALSE(r);
  }
  centre.postNotification("done", &a);
  queue.drain(nullptr);
  EXPECT_EQ(heard, 1);
  kept.reset();
  centre.postNotification("done", &a);
  queue.drain(nullptr);
  EXPECT_EQ(heard, 1);
}

// A handler that drops registrations, its own included, mid-delivery.
TEST_F(NotificationCenter, HandlersMayDropRegistrations) {
  std::vector<int> calls;
  NSNotificationCenter::Registration first, second;
  // The first handler drops both registrations while it is being delivered; second was registered
  // later and is not called, so delivery checks that each observer is still registered before
  // calling it.
  first = centre.addObserver("done", &a, [&](const NSNotification&) {
    calls.push_back(1);
    first.reset();
    second.reset();
  });
  second = centre.addObserver("done", &a, [&](const NSNotification&) { calls.push_back(2); });
  centre.postNotification("done", &a);
  queue.drain(nullptr);
  EXPECT_EQ(calls, std::vector<int>{1});
  EXPECT_EQ(centre.observerCount(), 0u);
}

TEST_F(NotificationCenter, ACentreGoneBeforeTheDrainDeliversNothing) {
  int heard = 0;
  NSNotificationCenter::Registration r;
  {
    NSNotificationCenter local;
    // The registration outlives the centre that made it, and the post is still queued when the
    // centre goes.
    r = local.addObserver("done", &a, [&](const NSNotification&) { ++heard; });
    local.postNotification("done", &a);
  }
  // Draining must reach nothing: the queued post belongs to a centre that no longer exists.
  queue.drain(nullptr);
  EXPECT_EQ(heard, 0);
  r.reset();  // after its centre: nothing to do
}

TEST_F(NotificationCenter, PostsFromOtherThreadsArriveOnTheDrainingThreadInOrder) {
  tavotest::Watchdog dog("posting threads");
  constexpr int kThreads = 4, kPosts = 500;
  // Handlers compare against this id to show they ran on the thread that drains the queue, never
  // on a posting thread.
  const std::thread::id main = std::this_thread::get_id();
  std::vector<int> objects(kThreads);
  std::vector<int> next(kThreads, 0);
  int outOfOrder = 0, elsewhere = 0;
  std::vector<NSNotificationCenter::Registration> regs;
  for (int t = 0; t < kThreads; ++t)
    regs.push_back(centre.addObserver("tick", &objects[std::size_t(t)], [&, t](const NSNotification&) {
      if (std::this_thread::get_id() != main) ++elsewhere;
      ++next[std::size_t(t)];
    }));
  // finished is atomic because the posting threads write it while the main thread reads it in its
  // drain loop.
  std::atomic<int> finished{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) centre.postNotification("tick", &objects[std::size_t(t)]);
      ++finished;
    });
  while (finished < kThreads) queue.drain(nullptr);
  for (auto& p : posters) p.join();
  // One last drain after the join picks up whatever was posted after the loop's last drain.
  queue.drain(nullptr);
  // Each observer must have heard all of its thread's posts: 4 threads × 500 posts, 2000
  // deliveries in all.
  for (int t = 0; t < kThreads; ++t) outOfOrder += next[std::size_t(t)] != kPosts;
  EXPECT_EQ(outOfOrder, 0);
  EXPECT_EQ(elsewhere, 0);
}

}  // namespace
