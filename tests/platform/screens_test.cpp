// The platform layer's screens, headless: drawn over the frame, taking the
// touches and keys while a modal one is up, and the player screens' buttons
// and keys.
#include "platform/Screens.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "Headless.h"
#include "platform/MatchSession.h"
#include "platform/PlayerScreens.h"
#include "toolkit/ofMain.h"
#include "toolkit/ofxiPhoneKeyboard.h"

using tavotest::Headless;
using tavotest::RGBA;

namespace {

// Counts what reaches the game.
struct GameInput {
  // Counts touch downs and ups and key presses that reached the game through ofEvents(), meaning
  // those that no screen took.
  int touches = 0, keys = 0;
  void touch(ofTouchEventArgs&) { ++touches; }
  void key(ofKeyEventArgs&) { ++keys; }
  // Listeners are added on construction and removed in the destructor, so the counts cover only
  // this object's lifetime.
  GameInput() {
    auto& ev = ofEvents();
    ofAddListener(ev.touchDown, this, &GameInput::touch);
    ofAddListener(ev.touchUp, this, &GameInput::touch);
    ofAddListener(ev.keyPressed, this, &GameInput::key);
  }
  ~GameInput() {
    auto& ev = ofEvents();
    ofRemoveListener(ev.touchDown, this, &GameInput::touch);
    ofRemoveListener(ev.touchUp, this, &GameInput::touch);
    ofRemoveListener(ev.keyPressed, this, &GameInput::key);
  }
};

// The keys' presses and releases that reach the game (and so the script).
struct GameKeys {
  // Keys in arrival order, compared as whole lists.
  std::vector<int> pressed, released;
  void press(ofKeyEventArgs& a) { pressed.push_back(a.key); }
  void release(ofKeyEventArgs& a) { released.push_back(a.key); }
  GameKeys() {
    ofAddListener(ofEvents().keyPressed, this, &GameKeys::press);
    ofAddListener(ofEvents().keyReleased, this, &GameKeys::release);
  }
  ~GameKeys() {
    ofRemoveListener(ofEvents().keyPressed, this, &GameKeys::press);
    ofRemoveListener(ofEvents().keyReleased, this, &GameKeys::release);
  }
};

// Like the help page: every key through the window's event, Escape closes it.
class PageLike : public PlatformScreen {
 public:
  void draw(ScreenPainter&) override {}
  // Takes only raw SDL key events. Returning true for both down and up keeps the press and the
  // release from the game; Escape on a press dismisses this screen.
  bool windowEvent(const SDL_Event& e) override {
    if (e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) return false;
    if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) screens::dismiss(this);
    return true;
  }
};

// Modal by default. It draws a magenta rectangle with its corner at (100,100), 200 wide and 100
// tall, and records each touch as {type, x, y} and each key press.
class Square : public PlatformScreen {
 public:
  explicit Square(bool modal = true) : modal_(modal) {}
  void draw(ScreenPainter& p) override {
    p.fill({100, 100, 200, 100}, ofColor(255, 0, 255, 255));
    p.text("Square", 110, 140, 20, ofColor(0, 0, 0, 255));
  }
  bool modal() const override { return modal_; }
  void touch(ofTouchEventArgs::Type type, float x, float y, int) override {
    touches.push_back({int(type), int(x), int(y)});
  }
  void keyPressed(int key) override { keys.push_back(key); }
  std::vector<std::vector<int>> touches;
  std::vector<int> keys;
  bool modal_;
};

class Screens : public ::testing::Test {
 protected:
  // Each test starts with no screens and a cleared window. TearDown clears the screens again, so a
  // failing test leaves none behind for the next one.
  void SetUp() override {
    Headless::instance();
    screens::clearForTesting();
    clearWindow();
  }
  void TearDown() override { screens::clearForTesting(); }
  // Opaque dark grey under everything, so what a screen draws is what shows.
  void clearWindow() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // A 0.25 grey reads back as 64 in each channel (0.25 × 255 = 63.75, rounded).
    glClearColor(0.25f, 0.25f, 0.25f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  void frame() {
    clearWindow();
    // Clears first, so each frame's pixels show only what this frame drew.
    Headless::instance().frame();
  }
  Headless& h = Headless::instance();
};

TEST_F(Screens, AModalScreenIsDrawnOverTheFrameAndTakesTheInput) {
  GameInput game;
  frame();
  EXPECT_PIXEL(150, 150, (RGBA{64, 64, 64, 255}));  // nothing up: the layer draws nothing

  auto square = std::make_shared<Square>();
  screens::present(square);
  screens::present(square);  // once only
  EXPECT_EQ(screens::count(), 1u);
  frame();
  // (250,190) lies inside the square and away from its text.
  EXPECT_PIXEL(250, 190, (RGBA{255, 0, 255, 255}));
  // (50,50) lies outside the square, so the background grey still shows there.
  EXPECT_PIXEL(50, 50, (RGBA{64, 64, 64, 255}));

  h.mouseDown(120, 130);
  h.mouseUp(121, 131);
  // Escape reaches the modal screen as key 27 and does not dismiss it. Releases never reach
  // keyPressed, so keys holds only the presses, 27 and 'a'.
  h.key(SDLK_ESCAPE, true);
  h.key(SDLK_ESCAPE, false);
  h.key('a', true);
  frame();
  EXPECT_EQ(square->touches, (std::vector<std::vector<int>>{{int(ofTouchEventArgs::down), 120, 130},
                                                            {int(ofTouchEventArgs::up), 121, 131}}));
  EXPECT_EQ(square->keys, (std::vector<int>{27, 'a'}));
  // The modal screen took every touch and key, so nothing reached the game.
  EXPECT_EQ(game.touches, 0);
  EXPECT_EQ(game.keys, 0);

  // After dismissal, input goes to the game again: a down and an up make two touches, 'b' makes
  // one key, and the square gets nothing more and is no longer drawn.
  screens::dismiss(square.get());
  h.mouseDown(120, 130);
  h.mouseUp(120, 130);
  h.key('b', true);
  frame();
  EXPECT_EQ(game.touches, 2);
  EXPECT_EQ(game.keys, 1);
  EXPECT_EQ(square->touches.size(), 2u);
  EXPECT_PIXEL(250, 190, (RGBA{64, 64, 64, 255}));
}

TEST_F(Screens, ABannerTakesNoInputAndGoesAfterItsTime) {
  GameInput game;
  // Two banners merge into one screen holding both lines, and that screen is not modal.
  showBanner("Achievement completed: first.steps");
  showBanner("Achievement completed: second");
  EXPECT_EQ(screens::count(), 1u);  // one banner, two lines
  EXPECT_FALSE(screens::modalUp());
  frame();
  // The banner darkens the top of the window, where the background would read 64.
  const RGBA top = h.pixel(600, 10);
  EXPECT_TRUE(top.r < 40 && top.g < 40 && top.b < 50) << tavotest::str(top);
  // A touch on the banner still reaches the game, so the down and the up count as two.
  h.mouseDown(600, 10);
  h.mouseUp(600, 10);
  frame();
  EXPECT_EQ(game.touches, 2);

  BannerScreen banner;
  banner.add("one");
  banner.add("two");
  ScreenPainter painter;
  EXPECT_FALSE(banner.finished(screens::nowMs()));  // not shown yet: its time has not started
  banner.draw(painter);
  // The banner's time starts at its first draw.
  const uint64_t shown = screens::nowMs();
  // Just under one period it is still up. At kShowMs, finished() drops "one" and shows "two", and
  // at 2 × kShowMs the banner is done: one period per line.
  EXPECT_FALSE(banner.finished(shown + 2999));
  EXPECT_FALSE(banner.finished(shown + BannerScreen::kShowMs));
  EXPECT_EQ(banner.lines().front(), "two");
  EXPECT_TRUE(banner.finished(shown + 2 * BannerScreen::kShowMs));
}

TEST_F(Screens, TheAchievementsScreenListsAndClosesOnceByKeyOrDone) {
  int done = 0;
  // done counts the closing callback, which must run exactly once.
  auto screen = std::make_shared<AchievementsScreen>([&] { ++done; });
  screens::present(screen);
  frame();  // loading
  // Each row is {identifier, percent, time}.
  screen->setList({{"complete", 100, 0}, {"half", 50, 0}});
  frame();
  // The first row's bar is full, the second's half.
  const ScreenRect panel = screen->panelRect();
  EXPECT_PIXEL(int(panel.x + 30), int(panel.y + 90 + 28 + 6), (RGBA{70, 180, 110, 255}));
  EXPECT_PIXEL(int(panel.x + 400), int(panel.y + 90 + 28 + 6), (RGBA{70, 180, 110, 255}));
  EXPECT_PIXEL(int(panel.x + 400), int(panel.y + 90 + 52 + 28 + 6), (RGBA{70, 76, 88, 255}));

  h.key(SDLK_ESCAPE, true);
  h.key(SDLK_RETURN, true);  // already closed: reaches the game, not the screen
  frame();
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(screens::isUp(screen.get()));

  int closedByDone = 0, closedByReturn = 0;
  auto second = std::make_shared<AchievementsScreen>([&] { ++closedByDone; });
  screens::present(second);
  // The click point comes from the screen's own Done rectangle, so it follows the layout.
  const ScreenRect button = second->doneButton();
  h.mouseDown(int(button.x + 5), int(button.y + 5));
  h.mouseUp(int(button.x + 5), int(button.y + 5));
  frame();
  EXPECT_EQ(closedByDone, 1);
  auto third = std::make_shared<AchievementsScreen>([&] { ++closedByReturn; });
  screens::present(third);
  h.mouseUp(10, 10);  // outside Done: nothing
  h.key(SDLK_RETURN, true);
  frame();
  EXPECT_EQ(closedByReturn, 1);
  // The second and third screens both closed themselves, leaving none up.
  EXPECT_EQ(screens::count(), 0u);
}

TEST_F(Screens, TheMatchmakerCancelsItsSessionAndGoesWithIt) {
  std::atomic<int> ended{0};
  MatchSession::Events events;
  // Counts only cancelled endings. The count is polled below, so it is atomic.
  events.searchEnded = [&](MatchSession::SearchEnd end, const std::string&) {
    if (end == MatchSession::SearchEnd::cancelled) ++ended;
  };
  auto session = std::make_shared<MatchSession>("127.0.0.1:1", 0, matchwire::Hello{"G:a", "a"}, events);
  auto screen = std::make_shared<MatchmakerScreen>("127.0.0.1:1", session);
  screens::present(screen);
  // The session starts after its screen is presented.
  session->start();
  const ScreenRect cancel = screen->cancelButton();
  h.mouseDown(int(cancel.x + 10), int(cancel.y + 10));
  h.mouseUp(int(cancel.x + 10), int(cancel.y + 10));
  frame();
  // Cancel puts the screen into its cancelling state at once; the search's end arrives later.
  EXPECT_TRUE(screen->cancelling());
  // Polls for up to 4000 × 5 ms, which is 20 s.
  for (int i = 0; i < 4000 && ended.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ended.load(), 1);
  // Dropping the test's reference ends the session, but the screen stays up until a frame runs.
  session.reset();
  EXPECT_TRUE(screens::isUp(screen.get()));
  frame();  // the session has gone: so has its screen
  EXPECT_FALSE(screens::isUp(screen.get()));
}

// A key's release goes where its press went, for every screen: a screen that
// took the press and closed on it keeps the release from the game too, and a
// key the game had gets its release even with a screen up by then.
TEST_F(Screens, AKeysReleaseGoesWhereItsPressWent) {
  std::vector<std::shared_ptr<PlatformScreen>> shown;
  // show keeps each presented screen, so it can be dismissed after its case.
  auto show = [&](std::shared_ptr<PlatformScreen> screen) {
    shown.push_back(screen);
    screens::present(screen);
  };
  std::shared_ptr<MatchSession> session;
  std::unique_ptr<ofxiPhoneKeyboard> field;
  auto achievements = [&] { show(std::make_shared<AchievementsScreen>([] {})); };
  auto page = [&] { show(std::make_shared<PageLike>()); };
  // pressTaken means a screen kept the press from the game, and releaseToGame means the game gets
  // the release. beforeRelease brings a screen up between the press and the release.
  struct Case {
    const char* what;
    SDL_Keycode key;
    std::function<void()> beforePress, beforeRelease;
    bool pressTaken, releaseToGame;
  };
  const std::vector<Case> cases = {
      {"achievements, Escape closes it", SDLK_ESCAPE, achievements, {}, true, false},
      {"achievements, Return closes it", SDLK_RETURN, achievements, {}, true, false},
      {"achievements stay up", 'a', achievements, {}, true, false},
      {"matchmaker, Escape cancels, the search ends", SDLK_ESCAPE,
       [&] {
         session = std::make_shared<MatchSession>("127.0.0.1:1", 0, matchwire::Hello{"G:a", "a"},
                                                  MatchSession::Events{});
         show(std::make_shared<MatchmakerScreen>("127.0.0.1:1", session));
       },
       [&] {
         session.reset();  // its screen goes with it
         // The matchmaker goes before the release arrives, yet the release must still not reach
         // the game.
         screens::dropFinished();
       },
       true, false},
      {"text field, Return ends the editing", SDLK_RETURN,
       [&] {
         // An open text field takes Return to end its editing, and keeps both the press and the
         // release.
         field = std::make_unique<ofxiPhoneKeyboard>(100, 100, 300, 40);
         field->openKeyboard();
       },
       {}, true, false},
      {"help page, Escape closes it", SDLK_ESCAPE, page, {}, true, false},
      {"the game's press, then the achievements came up", 'b', {}, achievements, false, true},
      {"the game's press, then the help page came up", SDLK_ESCAPE, {}, page, false, true},
      {"nothing up", 'c', {}, {}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh GameKeys for each case, so its lists hold only that case's keys.
    GameKeys game;
    if (c.beforePress) c.beforePress();
    h.key(c.key, true);
    frame();
    EXPECT_EQ(game.pressed.size(), c.pressTaken ? 0u : 1u);
    if (c.beforeRelease) c.beforeRelease();
    h.key(c.key, false);
    frame();
    EXPECT_EQ(game.released, c.releaseToGame ? std::vector<int>{int(c.key)} : std::vector<int>{});
    // Once everything is down, the next press and release are the game's.
    field.reset();
    // Each screen the case showed is dismissed, so the next press and release find nothing up.
    for (const auto& screen : shown) screens::dismiss(screen.get());
    shown.clear();
    h.key(c.key, true);
    h.key(c.key, false);
    frame();
    // One more release reaches the game: two in all where the case's own release also did, one
    // where a screen took it.
    EXPECT_EQ(game.released.size(), c.releaseToGame ? 2u : 1u);
  }
}

}  // namespace
