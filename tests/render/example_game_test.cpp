// The example game through the real start-up: its spinner is on the screen
// and follows a touch, over a field of stars.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Headless.h"
#include "RenderScene.h"
#include "app/testApp.h"
#include "platform/Documents.h"
#include "render/RenderCore.h"
#include "toolkit/ofMain.h"

using rendertest::expectRgb;
using tavotest::CaptureFd;
using tavotest::Headless;

TEST(ExampleGame, TheSpinnerIsDrawnAndFollowsTheTouch) {
  auto& h = Headless::instance();
  tavotest::TempDir docs;
  setDocumentsDirectory(docs.path());
  ofSetDataPathRoot(tavotest::exampleDataPath());
  ofEvents().clearAll();
  static testApp* app = new testApp;  // lives on, as in the program
  {
    CaptureFd out(1);
    CaptureFd err(2);
    h.start(app);
    h.frame(3);
    const std::string log = err.text();
    EXPECT_EQ(log.find("error"), std::string::npos) << log;
    EXPECT_EQ(log.find("RENDER ERROR"), std::string::npos) << log;
    const std::string printed = out.text();
    EXPECT_NE(printed.find("loading texture: level_pack/spinner.png 128 32\n"), std::string::npos);
    EXPECT_NE(printed.find("credits text: 72 pixels down to its last line in a column of 180\n"), std::string::npos);
  }
  ofSoundStreamClose();

  // The spinner's middle is orange in every frame of its animation.
  const int orange[3] = {255, 160, 32};
  expectRgb(h.pixel(512, 384), orange[0], orange[1], orange[2], "the spinner at the centre", 12);
  // Elsewhere only the backdrop's stars, all far dimmer than the spinner.
  const auto expectNoSpinner = [&](int x, int y, const char* where) {
    const tavotest::RGBA p = h.pixel(x, y);
    EXPECT_LT(p.r, 200) << where << ": " << tavotest::str(p);
  };
  expectNoSpinner(1000, 20, "the empty corner");
  // The stars: many small bluish-white points (the spinner has almost no blue).
  const std::vector<uint8_t> shown = h.readPixels(0, 0, 1024, 768);
  int starPixels = 0;
  for (std::size_t i = 0; i + 3 < shown.size(); i += 4) starPixels += shown[i + 2] > 60 && shown[i] < 200;
  EXPECT_GT(starPixels, 300);

  {
    CaptureFd quiet(1);
    h.mouseDown(200, 250);
    h.frame(2);
    h.mouseMove(220, 260);
    h.frame(2);
    h.mouseUp(220, 260);
    h.frame();
  }
  expectRgb(h.pixel(220, 260), orange[0], orange[1], orange[2], "the spinner where the touch went", 12);
  expectNoSpinner(512, 384, "the centre it left");

  {
    CaptureFd quiet(1);
    h.finish();
  }
  ofxiPhoneAlerts().removeListener(app);
  ofEvents().clearAll();
  RenderCore::getInstance()->removeAllSheets();
}
