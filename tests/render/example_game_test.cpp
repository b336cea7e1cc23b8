// The example game through the real start-up: its spinner is on the screen
// and follows a touch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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
    EXPECT_NE(out.text().find("loading texture: level_pack/spinner.png 128 32\n"), std::string::npos);
  }
  ofSoundStreamClose();

  // The spinner's middle is orange in every frame of its animation.
  const int orange[3] = {255, 160, 32};
  expectRgb(h.pixel(512, 384), orange[0], orange[1], orange[2], "the spinner at the centre", 12);
  expectRgb(h.pixel(1000, 20), 0, 0, 0, "the empty corner");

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
  expectRgb(h.pixel(512, 384), 0, 0, 0, "the centre it left");

  {
    CaptureFd quiet(1);
    h.finish();
  }
  ofxiPhoneAlerts().removeListener(app);
  ofEvents().clearAll();
  RenderCore::getInstance()->removeAllSheets();
  // The program never closes its main state; the test does, so every script
  // object's release runs and the leak checker sees what is left.
  CaptureFd quiet(1);
  lua_close(app->engine.L);
  app->engine.L = nullptr;
}
