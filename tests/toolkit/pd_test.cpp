/*
 * Exercises the Pd engine through ofxPd. engine() starts one shared instance lazily, and each test
 * opens a fixture patch where needed. A Recorder listener collects bangs, lists and console lines.
 * Each test registers the listener and subscribes it to a source, drives audioOut or sends
 * messages, then checks what the Recorder saw. Afterwards it unsubscribes or removes the listener
 * and closes the patch, so later tests on the same engine get no stale deliveries.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "Headless.h"
#include "audio/tavoPd.h"
#include "toolkit/ofxPd.h"

namespace {

struct Recorder : ofxPdListener {
  std::vector<std::string> bangs;
  std::vector<std::string> lists;
  std::vector<std::string> prints;
  // The test sets this only around its audioOut calls, so sawBangInside proves a bang was
  // delivered during processing itself.
  bool insideProcessing = false;
  bool sawBangInside = false;
  void receiveBang(const std::string& source) override {
    bangs.push_back(source);
    if (insideProcessing) sawBangInside = true;
  }
  void receiveList(const std::string& source, const pd::List& list) override {
    // Joins the source, the list's text and its type letters into one string, which the tests
    // compare whole.
    lists.push_back(source + ": " + list.toString() + list.types());
  }
  void print(const std::string& line) override { prints.push_back(line); }
};

// One engine per process, as in the application.
ofxPd& engine() {
  // The lambda runs once per process and switches DSP on. Later calls only recheck the stored init
  // result.
  static bool ready = [] {
    bool ok = pdInstance()->init(2, 0, 22050, 8);
    pdInstance()->dspOn();
    return ok;
  }();
  EXPECT_TRUE(ready);
  return *pdInstance();
}

std::string patchPath(const std::string& name) { return tavotest::fixturePath("pd/" + name); }

}  // namespace

TEST(Pd, PatchMakesSoundAndBangsReachListenerDuringProcessing) {
  ofxPd& pd = engine();
  pd::Patch patch = pd.openPatch(patchPath("osc_bang.pd"));
  ASSERT_TRUE(patch.isValid());

  Recorder rec;
  pd.addListener(rec);
  pd.addSource("toOF");
  pd.subscribe(rec, "toOF");

  std::vector<float> out(512 * 2, 0.f);
  rec.insideProcessing = true;
  for (int i = 0; i < 4; ++i) pd.audioOut(out.data(), 512, 2);  // ~93 ms: the 10 ms metro fires
  rec.insideProcessing = false;

  float peak = 0;
  for (float s : out) peak = std::max(peak, std::fabs(s));
  EXPECT_GT(peak, 0.1f);
  EXPECT_LE(peak, 0.51f);
  // 4 × 512 frames at 22050 Hz is about 93 ms, roughly nine 10 ms periods, so asking for 5 bangs
  // leaves margin.
  EXPECT_GE(rec.bangs.size(), 5u);
  EXPECT_TRUE(rec.sawBangInside);
  for (auto& b : rec.bangs) EXPECT_EQ(b, "toOF");

  // After this, one more processing block must add no bangs to rec.
  pd.unsubscribeAll(rec);
  std::size_t before = rec.bangs.size();
  pd.audioOut(out.data(), 512, 2);
  EXPECT_EQ(rec.bangs.size(), before);  // no longer delivered
  pd.closePatch(patch);
}

TEST(Pd, ListsInOrderAndOutOfOrderCallsAreRefused) {
  ofxPd& pd = engine();
  pd::Patch patch = pd.openPatch(patchPath("osc_bang.pd"));  // fromOF -> echoOF
  ASSERT_TRUE(patch.isValid());
  Recorder rec;
  pd.addListener(rec);
  pd.addSource("echoOF");
  pd.subscribe(rec, "echoOF");

  pd.startList("fromOF");
  pd.addSymbol("monoMode");
  pd.addFloat(1);
  pd.addFloat(2.5f);
  pd.finish();
  ASSERT_EQ(rec.lists.size(), 1u);
  EXPECT_EQ(rec.lists[0], "echoOF: monoMode 1 2.5 sff");

  // Out of order: logged, nothing sent, and the next proper list still works.
  pd.addFloat(3);
  pd.finish();
  pd.startList("fromOF");
  // The repeated startList must not disturb the open list, since only "4 f" may arrive afterwards.
  pd.startList("fromOF");
  pd.addFloat(4);
  pd.finish();
  EXPECT_FALSE(pd.isMessageInProgress());
  ASSERT_EQ(rec.lists.size(), 2u);
  EXPECT_EQ(rec.lists[1], "echoOF: 4 f");

  pd::List whole;
  whole.addFloat(7);
  whole.addSymbol("x");
  pd.sendList("fromOF", whole);
  ASSERT_EQ(rec.lists.size(), 3u);
  EXPECT_EQ(rec.lists[2], "echoOF: 7 x fs");

  pd.unsubscribeAll(rec);
  pd.closePatch(patch);
}

TEST(Pd, ConsoleLinesReachEveryListener) {
  ofxPd& pd = engine();
  Recorder a, b;
  pd.addListener(a);
  pd.addListener(b);
  pd::List l;
  l.addSymbol("hello");
  pd.sendMessage("pd", "unknown-message-for-the-console", l);  // Pd complains on its console
  EXPECT_FALSE(a.prints.empty());
  // Every listener gets the same console lines in the same order.
  EXPECT_EQ(a.prints, b.prints);
  pd.removeListener(a);
  pd.removeListener(b);
}
