// The example game's help page and name field in this process: "N" gives a
// name field the keyboard and Return prints the name; "H" shows the help page
// over the game, whose "Back to the game" link closes it again.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdio>
#include <string>

#include "Headless.h"
#include "WebTestSupport.h"
#include "app/testApp.h"
#include "platform/Screens.h"
#include "render/RenderCore.h"
#include "script/MainThreadQueue.h"
#include "toolkit/ofMain.h"

using tavotest::CaptureFd;
using tavotest::Headless;

namespace {
void press(SDL_Keycode sym) {
  auto& h = Headless::instance();
  h.key(sym, true);
  h.key(sym, false);
}
}  // namespace

TEST(ExampleGameHelp, NamesAreTypedAndTheHelpPageComesAndGoes) {
  auto& h = Headless::instance();
  tavotest::TempDir docs;
  tavotest::useExampleGame(docs);
  static testApp* app = new testApp;  // lives on, as in the program
  std::string out;
  const auto frame = [&] {
    CaptureFd capture(1);
    h.frame();
    out += capture.text();
  };
  {
    CaptureFd capture(1);
    h.start(app);
    h.frame(2);
    out = capture.text();
  }
  ofSoundStreamClose();

  press(SDLK_n);
  frame();
  SDL_Event typed{};
  typed.type = SDL_TEXTINPUT;
  std::snprintf(typed.text.text, sizeof typed.text.text, "%s", "Ad\xc3\xa1");
  SDL_PushEvent(&typed);
  frame();
  press(SDLK_RETURN);
  frame();
  frame();
  EXPECT_NE(out.find("name: Ad\xc3\xa1\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("key 110"), out.rfind("key 110")) << out;  // the N reached the game once, the typing never

  const std::size_t before = screens::count();
  press(SDLK_h);
  ASSERT_TRUE(tavotest::pumpUntil([&] { return screens::count() == before + 1; }, frame));
  // Drawn: the page's panel, paper white at 94%, over the game's black (its
  // first paint or two show the panel over an opaque page instead).
  ASSERT_TRUE(tavotest::pumpUntil(
      [&] { return tavotest::same(h.pixel(512, 80), tavotest::RGBA{232, 230, 224, 240}, 6); }, frame))
      << tavotest::str(h.pixel(512, 80));
  // The page's links by keyboard: "More below", then "Back to the game".
  press(SDLK_TAB);
  press(SDLK_TAB);
  press(SDLK_RETURN);
  ASSERT_TRUE(tavotest::pumpUntil([&] { return out.find("help page closed\n") != std::string::npos; }, frame)) << out;
  EXPECT_EQ(screens::count(), before);

  {
    CaptureFd quiet(1);
    h.finish();
  }
  ofxiPhoneAlerts().removeListener(app);
  ofEvents().clearAll();
  screens::clearForTesting();
  MainThreadQueue::instance().discard();
  RenderCore::getInstance()->removeAllSheets();
}
