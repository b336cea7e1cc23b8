/*
 * Checks the web view engine on the headless GL context by loading a page of two coloured blocks,
 * pumping frames until the view shows content, and reading pixels back through an off-screen
 * target. The first test checks the red block, the blue link and the clear background, which shows
 * as black. The second test presses and releases the pointer over the link and checks that its URI
 * reaches the decider.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Headless.h"
#include "WebTestSupport.h"
#include "toolkit/ofScreenTexture.h"
#include "platform/WebView.h"

using tavotest::Headless;
using tavotest::RGBA;

namespace {
// The red block covers y 0 to 99 and the link covers y 100 to 299 at x 0 to 299. So (10, 10) is
// red, (10, 150) and (50, 150) are on the link, and (700, 600) is outside both.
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

bool hasContent(WebView& view) {
  // With no frame yet, the draw would only show the target's black, so there is nothing to
  // compare.
  if (!view.framePending() && !view.hasFrame()) return false;
  return !tavotest::same(drawnPixel(view, 10, 10), RGBA{0, 0, 0, 255});
}
}  // namespace

TEST(WebViewEngine, RendersHeadlessOverTheGameWithATransparentBackground) {
  Headless::instance();
  ASSERT_TRUE(WebView::engineAvailable());
  WebView view(1024, 768);
  ASSERT_TRUE(view.valid());
  view.setBackgroundColor(0.968, 0.96, 0.935, 0.0);
  view.loadHtml(kBlocks, "file:///nowhere/help/page.html");
  ASSERT_TRUE(tavotest::pumpUntil([&] { return hasContent(view); }));
  EXPECT_TRUE(tavotest::same(drawnPixel(view, 10, 10), RGBA{255, 0, 0, 255}));
  EXPECT_TRUE(tavotest::same(drawnPixel(view, 10, 150), RGBA{0, 0, 255, 255}));
  // Nothing drawn there and a clear background: the game's black shows.
  EXPECT_TRUE(tavotest::same(drawnPixel(view, 700, 600), RGBA{0, 0, 0, 255}));
  EXPECT_EQ(view.lastDecidedUri(), "file:///nowhere/help/page.html");
}

TEST(WebViewEngine, AClickReachesTheDecider) {
  Headless::instance();
  WebView view(1024, 768);
  std::vector<std::string> asked;
  view.setDecider([&](const std::string& uri) {
    asked.push_back(uri);
    return uri.rfind("plb:", 0) == 0 ? WebView::Policy::Refuse : WebView::Policy::Load;
  });
  view.loadHtml(kBlocks, "file:///nowhere/help/page.html");
  ASSERT_TRUE(tavotest::pumpUntil([&] { return hasContent(view); }));
  view.pointerMotion(50, 150, 1);
  view.pointerButton(50, 150, 1, true, 2);
  view.pointerButton(50, 150, 1, false, 3);
  // Waiting for two decisions gets past the first one, so the last URI asked about must come from
  // the click.
  ASSERT_TRUE(tavotest::pumpUntil([&] { return asked.size() >= 2; }));
  EXPECT_EQ(asked.back(), "plb:exitBrowser");
}
