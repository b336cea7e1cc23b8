// The example game through the real start-up: its spinner is on the screen
// and follows a touch, over a field of stars and under what the game draws
// immediately, and sparks stream from the touch while it is held.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Headless.h"
#include "RenderScene.h"
#include "app/testApp.h"
#include "toolkit/ofMain.h"

using rendertest::expectRgb;
using tavotest::CaptureFd;
using tavotest::Headless;

TEST(ExampleGame, TheSpinnerFollowsTheTouchUnderTheImmediateDrawing) {
  auto& h = Headless::instance();
  tavotest::TempDir docs;
  tavotest::useExampleGame(docs);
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
  expectNoSpinner(1000, 60, "the empty corner below the band");
  // The stars: many small bluish-white points (the spinner has almost no blue).
  const std::vector<uint8_t> shown = h.readPixels(0, 0, 1024, 768);
  int starPixels = 0;
  for (std::size_t i = 0; i + 3 < shown.size(); i += 4) starPixels += shown[i + 2] > 60 && shown[i] < 200;
  EXPECT_GT(starPixels, 300);
  // Under them, low on the right, the nebula of the backdrop's PVR texture:
  // dim violet at its middle.
  const std::vector<uint8_t> nebula = h.readPixels(830, 550, 20, 20);
  int violet = 0;
  for (std::size_t i = 0; i + 3 < nebula.size(); i += 4)
    violet += nebula[i] >= 30 && nebula[i] <= 90 && nebula[i + 1] >= 15 && nebula[i + 1] <= 50 &&
              nebula[i + 2] >= 35 && nebula[i + 2] <= 75;
  EXPECT_GT(violet, 20 * 20 * 8 / 10);
  // Drawn immediately over the sprites: a band across the top (40, 60, 110 at
  // alpha 160 over black), star-free pixels of it exactly that colour.
  const std::vector<uint8_t> band = h.readPixels(600, 10, 400, 30);
  int bandPixels = 0;
  for (std::size_t i = 0; i + 3 < band.size(); i += 4)
    bandPixels += tavotest::same({band[i], band[i + 1], band[i + 2], 255}, {25, 38, 69, 255});
  EXPECT_GT(bandPixels, 400 * 30 * 9 / 10);

  {
    CaptureFd quiet(1);
    h.mouseDown(200, 250);
    h.frame(2);
    h.mouseMove(320, 560);
    h.frame(2);
  }
  // The touch's trail: its second dot, white at alpha 183, where it began
  // (over the sparks there: at least that bright).
  {
    const tavotest::RGBA dot = h.pixel(200, 250);
    EXPECT_TRUE(dot.r >= 180 && dot.g >= 180 && dot.b >= 180) << "the trail behind the touch: " << tavotest::str(dot);
  }
  // Between the spinner (48 either side) and its circling copies (from 97
  // out), only sparks are drawn (and a few dim stars).
  const auto litAboveTheTouch = [&] {
    const std::vector<uint8_t> band = h.readPixels(290, 470, 60, 38);
    int lit = 0;
    for (std::size_t i = 0; i < band.size(); i += 4) lit += band[i] > 40 ? 1 : 0;
    return lit;
  };
  {
    CaptureFd quiet(1);
    // Held for a second of frames: sparks stream up from the touch. The
    // sparks live by the clock, so under a heavy load, where one frame can
    // outlast a spark, frames go on until some show (for a while).
    const uint64_t until = ofGetElapsedTimeMillis() + 1000, giveUp = until + 20000;
    int lit = 0;
    do {
      h.frame();
      if (ofGetElapsedTimeMillis() >= until) lit = litAboveTheTouch();
    } while ((ofGetElapsedTimeMillis() < until || lit <= 20) && ofGetElapsedTimeMillis() < giveUp);
    EXPECT_GT(lit, 20) << "sparks above the touch";
    h.mouseUp(320, 560);
    h.frame();
  }
  expectRgb(h.pixel(320, 560), orange[0], orange[1], orange[2], "the spinner where the touch went", 12);
  expectNoSpinner(512, 384, "the centre it left");
  EXPECT_LT(h.pixel(200, 250).r, 120) << "no trail once the touch is up";

  {
    CaptureFd quiet(1);
    h.finish();
  }
  ofxiPhoneAlerts().removeListener(app);
  ofEvents().clearAll();
  tavotest::closeMainState(app->engine.L);
}
