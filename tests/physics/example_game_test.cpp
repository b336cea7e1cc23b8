// The example game's physics through the real start-up: discs fall onto the
// paddle that follows the touch, each hit sends a trigger to the patch.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Headless.h"
#include "app/testApp.h"
#include "audio/tavoPd.h"
#include "toolkit/ofMain.h"
#include "toolkit/ofxPd.h"

using tavotest::CaptureFd;
using tavotest::Headless;

namespace {

// The lists the bridge sends to "fromOF", as text.
struct FromOF : ofxPdListener {
  FromOF() {
    pdInstance()->addListener(*this);
    pdInstance()->addSource("fromOF");
    pdInstance()->subscribe(*this, "fromOF");
  }
  ~FromOF() override { pdInstance()->unsubscribeAll(*this); }
  void receiveList(const std::string&, const pd::List& list) override {
    std::string s;
    for (std::size_t i = 0; i < list.len(); ++i) {
      if (i) s += " ";
      s += list.isFloat(i) ? std::to_string(int(list.getFloat(i) * 10)) : list.getSymbol(i);
    }
    std::lock_guard<std::mutex> g(m);
    lists.push_back(s);
  }
  std::mutex m;
  std::vector<std::string> lists;
};

TEST(ExampleGame, DiscsHitThePaddleAndPlayTheBlip) {
  auto& h = Headless::instance();
  tavotest::TempDir docs;
  tavotest::useExampleGame(docs);
  static testApp* app = new testApp;  // lives on, as in the program
  std::string out, err;
  std::vector<std::string> lists;
  {
    CaptureFd o(1), e(2);
    h.start(app);
    ofSoundStreamClose();  // the test runs the sound callback itself
    FromOF fromOF;
    // The paddle goes 140 pixels below the touch, under the second disc's lane.
    h.mouseDown(474, 300);
    h.frame(150);
    h.mouseUp(474, 300);
    std::vector<float> buffer(512 * 2);
    for (int i = 0; i < 12; ++i) pdInstance()->audioOut(buffer.data(), 512, 2);  // past the next "toOF" bang
    {
      std::lock_guard<std::mutex> g(fromOF.m);
      lists = fromOF.lists;
    }
    out = o.text();
    err = e.text();
  }
  // The touch's own trigger, then the hit's: pitch 45 + 474 / 1024 * 24,
  // gain 0.8 (floats times ten here).
  EXPECT_EQ(lists, (std::vector<std::string>{"monoMode 560 4 0", "monoMode 560 8 0"}));
  EXPECT_NE(out.find("disc 2 hit the paddle\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("disc 1 hit"), std::string::npos);
  EXPECT_EQ(err.find("error"), std::string::npos) << err;

  // The paddle is drawn where the body is: the middle of the spinner's
  // orange disc, stretched.
  const tavotest::RGBA p = h.pixel(474, 440);
  EXPECT_GT(p.r, 200) << tavotest::str(p);
  EXPECT_LT(p.b, 100) << tavotest::str(p);
  const tavotest::RGBA below = h.pixel(474, 470);
  EXPECT_LT(below.r + below.g + below.b, 10) << tavotest::str(below);

  {
    CaptureFd quiet(1);
    h.finish();
  }
  ofxiPhoneAlerts().removeListener(app);
  ofEvents().clearAll();
  tavotest::closeMainState(app->engine.L);
}

}  // namespace
