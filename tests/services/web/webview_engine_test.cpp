/*
 * Tests the web view directly, without the game's screens. Each test makes a 1024 x 768 view,
 * loads an HTML string under a file address, and pumps until a frame has content. It then checks
 * drawn pixels, the links passed to the decider, or the page title, which the page's own scripts
 * set to report what they saw.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Headless.h"
#include "WebTestSupport.h"
#include "toolkit/ofScreenTexture.h"
#include "platform/WebView.h"

using tavotest::Headless;
using tavotest::RGBA;

namespace {
// A red 200 x 100 block at the top left, then a blue 300 x 200 link below it, spanning y 100 to
// 300. So (10,10) is red, (10,150) and (50,150) are blue, and (700,600) is outside both.
const char kBlocks[] =
    "<html><body style='margin:0'>"
    "<div style='width:200px;height:100px;background:#f00'></div>"
    "<a id='go' href='plb:exitBrowser' style='display:block;width:300px;height:200px;background:#00f'>exit</a>"
    "</body></html>";

// Draws the view's newest frame over opaque black and reads a pixel.
RGBA drawnPixel(WebView& view, int x, int y) {
  tavotest::FrameTarget target;
  ofSetupScreen();
  view.draw(0, 0);
  return Headless::instance().pixel(x, y);
}

// False until the view has a frame or one is pending. After that, content means the pixel at
// (10,10) is no longer the black the frame is drawn over.
bool hasContent(WebView& view) {
  if (!view.framePending() && !view.hasFrame()) return false;
  return !tavotest::same(drawnPixel(view, 10, 10), RGBA{0, 0, 0, 255});
}
}  // namespace

TEST(WebViewEngine, RendersHeadlessOverTheGameWithATransparentBackground) {
  Headless::instance();
  ASSERT_TRUE(WebView::engineAvailable());
  WebView view(1024, 768);
  ASSERT_TRUE(view.valid());
  // An alpha of 0 makes areas the page leaves unpainted draw nothing, so the black beneath shows
  // through.
  view.setBackgroundColor(0.968, 0.96, 0.935, 0.0);
  view.loadHtml(kBlocks, "file:///nowhere/help/page.html");
  ASSERT_TRUE(tavotest::pumpUntil([&] { return hasContent(view); }));
  EXPECT_TRUE(tavotest::same(drawnPixel(view, 10, 10), RGBA{255, 0, 0, 255}));
  EXPECT_TRUE(tavotest::same(drawnPixel(view, 10, 150), RGBA{0, 0, 255, 255}));
  // Nothing drawn there and a clear background: the game's black shows.
  EXPECT_TRUE(tavotest::same(drawnPixel(view, 700, 600), RGBA{0, 0, 0, 255}));
  // The page's own load goes through the same decision as a clicked link, so the last decided
  // address is the base address given to loadHtml.
  EXPECT_EQ(view.lastDecidedUri(), "file:///nowhere/help/page.html");
}

TEST(WebViewEngine, AClickReachesTheDecider) {
  Headless::instance();
  WebView view(1024, 768);
  std::vector<std::string> asked;
  view.setDecider([&](const std::string& uri) {
    asked.push_back(uri);
    // rfind from position 0 is a prefix test: every plb: address is refused, and anything else
    // loads.
    return uri.rfind("plb:", 0) == 0 ? WebView::Policy::Refuse : WebView::Policy::Load;
  });
  view.loadHtml(kBlocks, "file:///nowhere/help/page.html");
  ASSERT_TRUE(tavotest::pumpUntil([&] { return hasContent(view); }));
  view.pointerMotion(50, 150, 1);
  view.pointerButton(50, 150, 1, true, 2);
  view.pointerButton(50, 150, 1, false, 3);
  // The first address asked about is the page's own load; the second comes from the click on the
  // blue link at (50,150).
  ASSERT_TRUE(tavotest::pumpUntil([&] { return asked.size() >= 2; }));
  EXPECT_EQ(asked.back(), "plb:exitBrowser");
}

namespace {
SDL_Event textEvent(const char* text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  // snprintf cuts the text to fit SDL's fixed buffer and always ends it with a terminator.
  std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
  return e;
}
SDL_Event keyEvent(SDL_Keycode sym, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.sym = sym;
  return e;
}
}  // namespace

TEST(WebViewEngine, TextKeysAndTheWheelReachThePage) {
  Headless::instance();
  WebView view(1024, 768);
  view.loadHtml(
      "<html><body style='margin:0'><input id='i' style='width:300px'"
      " oninput=\"document.title='v:'+this.value\">"
      "<div style='height:5000px;background:#0f0'></div>"
      "<script>document.getElementById('i').focus();"
      "window.onscroll=function(){document.title='s:'+(window.scrollY>0)};</script></body></html>",
      "file:///nowhere/help/page.html");
  ASSERT_TRUE(tavotest::pumpUntil([&] { return hasContent(view); }));
  view.handleEvent(textEvent("h\xc3\xa9llo"));
  // The input's oninput copies its value into the title, so the full two-byte é arriving intact
  // shows there as "v:héllo".
  ASSERT_TRUE(tavotest::pumpUntil([&] { return view.title() == "v:h\xc3\xa9llo"; })) << view.title();
  view.handleEvent(keyEvent(SDLK_BACKSPACE, true));
  view.handleEvent(keyEvent(SDLK_BACKSPACE, false));
  // Backspace removes only the last character, the o, so the title becomes "v:héll".
  ASSERT_TRUE(tavotest::pumpUntil([&] { return view.title() == "v:h\xc3\xa9ll"; })) << view.title();

  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = -1;  // towards the player: the page moves up
  wheel.wheel.preciseY = -1.f;
  view.handleEvent(wheel);
  // Scrolling goes through the page's compositor: frames must keep being drawn.
  const auto drawFrames = [&] {
    pumpWebViews();
    if (view.framePending()) drawnPixel(view, 0, 0);
  };
  // The page's onscroll handler sets the title to "s:true" once scrollY is above 0.
  ASSERT_TRUE(tavotest::pumpUntil([&] { return view.title() == "s:true"; }, drawFrames)) << view.title();
}
