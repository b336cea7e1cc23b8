// The example game's OSC in this process: a touch goes out as a message to
// the game's own port, and when it comes back the echo is drawn there.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "Headless.h"
#include "OscTestSupport.h"
#include "app/testApp.h"
#include "toolkit/ofMain.h"

using tavotest::CaptureFd;
using tavotest::Headless;

TEST(ExampleGameOsc, ATouchComesBackOverOscAndMovesTheEcho) {
  auto& h = Headless::instance();
  tavotest::TempDir docs;
  tavotest::useExampleGame(docs);
  const std::string port = std::to_string(osctest::freePort());
  setenv("VELDORIN_OSC_PORT", port.c_str(), 1);
  static testApp* app = new testApp;  // lives on, as in the program
  std::string out;
  {
    CaptureFd capture(1);
    h.start(app);
    h.frame(2);
    out = capture.text();
  }
  ofSoundStreamClose();
  ASSERT_NE(out.find("osc: listening on port " + port + "\n"), std::string::npos) << out;

  auto empty = [](tavotest::RGBA p) { return p.r < 8 && p.g < 8 && p.b < 8; };
  EXPECT_TRUE(empty(h.pixel(200, 290))) << tavotest::str(h.pixel(200, 290));  // nothing there yet
  h.mouseDown(200, 250);
  const bool echoed = osctest::waitUntil([&] {
    CaptureFd capture(1);
    h.frame();
    out += capture.text();
    return out.find("osc: echo to 200,250\n") != std::string::npos;
  });
  EXPECT_TRUE(echoed) << out;
  {
    CaptureFd quiet(1);
    h.mouseUp(200, 250);
    h.frame();
  }
  // The echo, a shadow four times the spinner's size, lies behind it.
  EXPECT_FALSE(empty(h.pixel(200, 290))) << tavotest::str(h.pixel(200, 290));
  EXPECT_FALSE(tavotest::same(h.pixel(200, 290), h.pixel(200, 250), 8)) << tavotest::str(h.pixel(200, 250));

  {
    CaptureFd quiet(1);
    h.finish();
  }
  unsetenv("VELDORIN_OSC_PORT");
  ofxiPhoneAlerts().removeListener(app);
  ofEvents().clearAll();
  tavotest::closeMainState(app->engine.L);
}
