// The sound callback on its own thread with a metro patch while the script
// queues triggers, counts bangs and builds lists of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Headless.h"
#include "PdTestSupport.h"

using pdtest::Lua;
using pdtest::OpenPatch;
using pdtest::Recorder;

namespace {

// Keeps only the items from one receiver and strips the "source: " prefix; rfind at position 0 is
// a prefix test.
std::vector<std::string> from(const std::vector<std::string>& items, const std::string& source) {
  std::vector<std::string> out;
  for (const auto& i : items)
    if (i.rfind(source + ": ", 0) == 0) out.push_back(i.substr(source.size() + 2));
  return out;
}

TEST(BridgeThreads, TriggersQueuedWhileTheCallbackRunsArriveOnceAndInOrder) {
  pdtest::engine();
  OpenPatch patch("bridge_metro.pd");
  ASSERT_TRUE(patch.ok());
  Recorder rec({"echoOF", "echoScript"});
  Lua lua;
  ASSERT_EQ(lua.run(R"(
    p = tavoPd()
    n, last = 0, 0
    function round(r)
      for i = 1, 25 do
        n = n + 1
        p:addTrigger(n, -n, n * 0.5)
      end
      p:startList('scriptList') p:addFloat(r) p:addSymbol('s') p:addFloat(-r) p:finish()
      local b = p:getBangs()
      assert(b >= last, 'the count went back')
      last = b
      if r % 50 == 0 then p:clearBangs() last = 0 end
    end)"),
            "");

  // Standard error is captured so the test can require that nothing was logged, meaning no list
  // call was out of order.
  tavotest::CaptureFd err(2);
  std::atomic<bool> stop{false};
  std::atomic<int> buffers{0};
  // Renders 512-frame stereo buffers until stop is set, yielding so that the script thread keeps
  // running between them.
  std::thread audio([&] {
    std::vector<float> out(512 * 2);
    while (!stop) {
      pdtest::engine().audioOut(out.data(), 512, 2);
      ++buffers;
      std::this_thread::yield();
    }
  });
  const int rounds = 200;
  for (int r = 1; r <= rounds; ++r) {
    ASSERT_EQ(lua.run("round(" + std::to_string(r) + ")"), "");
    if (r % 20 == 0) {  // let the callback run a few buffers now and then
      // Waits for at least two more buffers, so that flushes also fall between rounds and not only
      // after them.
      const int seen = buffers;
      while (buffers < seen + 2) std::this_thread::yield();
    }
  }
  stop = true;
  audio.join();
  pdtest::process(2);  // the metro fires within two buffers and flushes the rest

  EXPECT_EQ(err.text(), "");
  const auto items = rec.items();
  const auto triggers = from(items, "echoOF");
  // 200 rounds of 25 triggers give 5000, with none lost or repeated.
  ASSERT_EQ(triggers.size(), std::size_t(rounds * 25));
  for (int i = 1; i <= rounds * 25; ++i) {
    char want[80];
    // For example, trigger 3 must read "monoMode 3 -3 1.5".
    std::snprintf(want, sizeof want, "monoMode %d %d %g", i, -i, i * 0.5);
    ASSERT_EQ(triggers[std::size_t(i - 1)], want);
  }
  const auto lists = from(items, "echoScript");
  ASSERT_EQ(lists.size(), std::size_t(rounds));
  // Round 7's list, for example, must read "7 s -7", and each round's list must appear once and in
  // order.
  for (int r = 1; r <= rounds; ++r) EXPECT_EQ(lists[std::size_t(r - 1)], std::to_string(r) + " s -" + std::to_string(r));
  EXPECT_GT(lua.number("p:getBangs()"), 0);
}

}  // namespace
