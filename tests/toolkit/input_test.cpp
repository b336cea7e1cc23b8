/*
 * Checks that the headless host turns SDL mouse, key and window events into toolkit touch, key and
 * focus callbacks, and that elapsed time and screen size are counted from start. Recorder logs
 * each callback as a string in seen. pushWindowEvent puts raw window events on SDL's queue. The
 * first test registers listeners, starts the app, feeds input, runs one frame, compares the log,
 * then unregisters.
 */
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Headless.h"
#include "toolkit/ofMain.h"

using tavotest::Headless;

namespace {

// Each touch callback logs "what x,y #id", so mouseDown(10, 20) gives "down 10,20 #0". update
// counts frames, which lets the test check that exactly one frame ran.
struct Recorder : ofxiPhoneApp {
  std::vector<std::string> seen;
  int frames = 0;
  void update() override { ++frames; }
  void lostFocus() override { seen.push_back("lost"); }
  void gotFocus() override { seen.push_back("got"); }
  void touchDown(ofTouchEventArgs& t) override { add("down", t); }
  void touchMoved(ofTouchEventArgs& t) override { add("moved", t); }
  void touchUp(ofTouchEventArgs& t) override { add("up", t); }
  void touchDoubleTap(ofTouchEventArgs& t) override { add("double", t); }
  void add(const char* what, const ofTouchEventArgs& t) {
    seen.push_back(std::string(what) + " " + std::to_string(int(t.x)) + "," + std::to_string(int(t.y)) + " #" +
                   std::to_string(t.id));
  }
  // These are listeners added through ofEvents, not overrides. They receive toolkit key codes, so
  // 'a' is logged as 97.
  void onKeyPressed(ofKeyEventArgs& k) { seen.push_back("key " + std::to_string(k.key)); }
  void onKeyReleased(ofKeyEventArgs& k) { seen.push_back("release " + std::to_string(k.key)); }
};

// The zero-initialised event sets only type and window.event. It is delivered when the next frame
// handles SDL's queue.
void pushWindowEvent(Uint8 what) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = what;
  SDL_PushEvent(&e);
}

}  // namespace

TEST(Input, MouseIsTouchZeroKeysAreToolkitCodesFocusIsAlerts) {
  auto& h = Headless::instance();
  Recorder app;
  ofRegisterTouchEvents(&app);
  ofxiPhoneAlerts().addListener(&app);
  ofAddListener(ofEvents().keyPressed, &app, &Recorder::onKeyPressed);
  ofAddListener(ofEvents().keyReleased, &app, &Recorder::onKeyReleased);
  h.start(&app);

  h.mouseMove(5, 5);  // no button held: no touch
  h.mouseDown(10, 20);
  h.mouseMove(30, 40);
  h.mouseUp(30, 41);
  // With 2 as the third argument, a "double" follows the "down" in the expected log.
  h.mouseDown(50, 60, 2);
  h.mouseUp(50, 60);
  h.key('a', true);
  h.key('a', false);
  h.key(SDLK_LEFT, true);
  h.focus(false);
  pushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);  // the same loss: reaches the app once
  pushWindowEvent(SDL_WINDOWEVENT_RESTORED);
  h.focus(true);  // the same regain
  h.frame();

  std::vector<std::string> expected = {
      "down 10,20 #0", "moved 30,40 #0", "up 30,41 #0", "down 50,60 #0", "double 50,60 #0",
      "up 50,60 #0",   "key 97",         "release 97",  "key 356",       "lost",
      "got"};
  EXPECT_EQ(app.seen, expected);
  EXPECT_EQ(app.frames, 1);

  // app is a local that ends with the test, so every listener added above is removed here.
  ofUnregisterTouchEvents(&app);
  ofxiPhoneAlerts().removeListener(&app);
  ofRemoveListener(ofEvents().keyPressed, &app, &Recorder::onKeyPressed);
  ofRemoveListener(ofEvents().keyReleased, &app, &Recorder::onKeyReleased);
}

TEST(Input, ElapsedTimeCountsFromStart) {
  auto& h = Headless::instance();
  Recorder app;
  h.start(&app);
  uint64_t a = ofGetElapsedTimeMillis();
  SDL_Delay(30);
  uint64_t b = ofGetElapsedTimeMillis();
  EXPECT_LT(a, 30u);
  // Allows 29 rather than 30 for millisecond rounding.
  EXPECT_GE(b - a, 29u);
  EXPECT_EQ(ofGetWidth(), 1024);
  EXPECT_EQ(ofGetHeight(), 768);
  EXPECT_EQ(ofGetOrientation(), 3);
}
