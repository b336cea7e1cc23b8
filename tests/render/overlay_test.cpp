// Immediate drawing from the script's callbacks shows over the renderer's
// picture: the real host and run loop, read back from the window.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "RenderScene.h"
#include "Headless.h"
#include "HostScript.h"
#include "platform/Documents.h"
#include "render/RenderCore.h"
#include "script/MainThreadQueue.h"
#include "script/ofxTavo.h"
#include "toolkit/ofMain.h"

using rendertest::expectRgb;
using tavotest::CaptureFd;
using tavotest::glInt;
using tavotest::Headless;

namespace {

// A blue box on the sheets (100..500 x 100..400) under whatever `immediate`
// draws from tavo.draw.
const char* kScene = R"(
  g = tavoGraphics()
  white = tavoSprite() white:setTexWidth(4) white:setTexHeight(4)
  sheet = tavoSpriteSheet(3, 16, 0, 1)
  sheet:loadTexture("white.png", 0)
  tavoRenderer():setSpriteSheet(sheet)
  immediate = function() end
  function tavo.draw()
    sheet:addCornerTile(white, 100, 100, 500, 100, 100, 400, 500, 400, 0, 0, 0, 0, 255, 255)
    immediate()
  end
)";

class Overlay : public tavotest::HostScriptTest {
 protected:
  void SetUp() override {
    // Every test shares the one Headless host; each SetUp restarts it with this fixture's app, and
    // each TearDown finishes it.
    auto& h = Headless::instance();
    ofSetDataPathRoot(tavotest::exampleDataPath());
    setDocumentsDirectory(docs.path());
    // Handlers left registered by an earlier test would otherwise fire during this test's frames.
    ofEvents().clearAll();
    {
      CaptureFd quiet(1);
      RenderCore::getInstance();  // the process's renderer, made before the counts
    }
    // These live counts already include the renderer's own textures and framebuffers, so TearDown
    // can require the exact same numbers after the frames' objects are gone.
    textures = ofTexture::liveObjects();
    framebuffers = ofFbo::liveObjects();
    // The mount over the images directory must succeed before the host starts, because kScene
    // loads white.png at start-up; TearDown releases it before comparing the counts.
    mount = std::make_unique<rendertest::Mount>(rendertest::imagesDir());
    ASSERT_TRUE(mount->ok());
    {
      CaptureFd quiet(1);
      // Starting the host prints to stdout, so the capture keeps that out of the test log.
      h.start(&app);
    }
    // kScene defines g, sheet and a do-nothing immediate; each test then replaces immediate or
    // adds its own callbacks.
    run(kScene);
  }

  // The host is finished and the Lua state closed first, so every texture and framebuffer the
  // script held is released before the counts are compared.
  void TearDown() override {
    {
      CaptureFd quiet(1);
      Headless::instance().finish();
      tavotest::closeMainState(app.host.L);
    }
    ofEvents().clearAll();
    mount.reset();
    // Everything the frames made is gone, the overlay included.
    EXPECT_EQ(ofFbo::liveObjects(), framebuffers);
    EXPECT_EQ(ofTexture::liveObjects(), textures);
    // The overlay reports framebuffer 0 once the host has finished with it.
    EXPECT_EQ(ofGetImmediateOverlayStats().framebuffer, 0u);
    // Blending and colour go back to defaults so the next test starts from known GL state; the
    // final glGetError check also covers these two calls.
    ofEnableBlendMode(OF_BLENDMODE_DISABLED);
    ofSetColor(255, 255, 255);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }

  // Lua run straight on the state, outside any script callback.
  void runOutside(const std::string& code) {
    // On failure Lua leaves the error message on top of the stack; popping it keeps the stack
    // balanced for later calls.
    if (luaL_dostring(app.host.L, code.c_str()) != 0) {
      ADD_FAILURE() << lua_tostring(app.host.L, -1);
      lua_pop(app.host.L, 1);
    }
  }
  // Any text written to stderr during the frames fails the test, so script errors reported there
  // cannot go unseen.
  void frame(int count = 1) {
    CaptureFd quiet(1);
    CaptureFd err(2);
    Headless::instance().frame(count);
    EXPECT_EQ(err.text(), "");
  }

  tavotest::TempDir docs;
  std::unique_ptr<rendertest::Mount> mount;
  int textures = 0, framebuffers = 0;
};

// Builds the full path to an image under the test images directory, for use inside Lua load calls.
std::string imagePath(const char* name) { return rendertest::imagesDir() + "/" + name; }

}  // namespace

// Each shape is drawn with blending off, so the pixels read back are its exact colour rather than
// a mix with the blue box below.
TEST_F(Overlay, ShapesImagesAndLinesShowOverTheSprites) {
  run("img = tavoImage() img:load('" + imagePath("quads.png") + "')");
  // The immediately called function builds a throwaway image from white.png and hands it straight
  // to tavoLine.
  run("line = tavoLine((function() local i = tavoImage() i:load('" + imagePath("white.png") + "') return i end)(), 3)");
  run(R"(
    function immediate()
      g:setBlendMode(0)
      g:setColor(255, 0, 0) g:drawRect(120, 120, 50, 40)
      g:setColor(0, 255, 0) g:drawCircle(300, 200, 20)
      g:setColor(255, 255, 255) img:draw(600, 500)
      g:setColor(255, 255, 0) line:drawLine(150, 350, 450, 350)
    end
  )");
  frame();
  auto& h = Headless::instance();
  // The rect spans 120..170 by 120..160, so (130, 130) lies on it and inside the blue box as well.
  expectRgb(h.pixel(130, 130), 255, 0, 0, "the rect on the blue box");
  expectRgb(h.pixel(300, 200), 0, 255, 0, "the circle");
  // The image is drawn at (600, 500), so these points are two pixels in from its corners.
  expectRgb(h.pixel(602, 502), 255, 0, 0, "the image's red corner");
  expectRgb(h.pixel(697, 502), 0, 255, 0, "the image's green corner");
  expectRgb(h.pixel(602, 557), 0, 0, 255, "the image's blue corner");
  expectRgb(h.pixel(300, 350), 255, 255, 0, "the line across the box");
  // (250, 250) is inside the box but outside every overlay shape, so the sprite must show through
  // the transparent overlay there.
  expectRgb(h.pixel(250, 250), 0, 0, 255, "the sprite between them");
  expectRgb(h.pixel(800, 200), 0, 0, 0, "the background");
  // The framebuffer name is read while the overlay still exists, so it can be looked up in GL
  // after the host finishes.
  const GLuint overlayName = ofGetImmediateOverlayStats().framebuffer;
  EXPECT_NE(overlayName, 0u);
  // After compositing, the frame leaves the window's default framebuffer bound.
  EXPECT_EQ(glInt(GL_FRAMEBUFFER_BINDING), 0);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  // Transparent again at the start of the next frame.
  run("immediate = function() end");
  frame();
  // With a do-nothing immediate the rect from the previous frame is gone, so the overlay does not
  // carry over between frames.
  expectRgb(h.pixel(130, 130), 0, 0, 255, "the box alone");
  expectRgb(h.pixel(602, 502), 0, 0, 0, "no image");

  // Freed at exit (the fixture checks the counts): GL no longer knows the name.
  {
    CaptureFd quiet(1);
    h.finish();
  }
  // glIsFramebuffer returning false shows the overlay's GL object was deleted when the host
  // finished.
  EXPECT_FALSE(glIsFramebuffer(overlayName));
}

// Drawn into the overlay and composited, the picture is the one the same
// calls make straight onto the post-pass picture.
TEST_F(Overlay, BlendedDrawingMatchesDrawingOntoThePicture) {
  run("img = tavoImage() img:load('" + imagePath("quads.png") + "')");
  const std::string drawing = R"(
    g:setColor(255, 0, 0, 128) g:drawRect(80, 80, 200, 200)
    g:setColor(0, 255, 0, 96) g:drawRect(180, 180, 200, 200)
    g:setColor(255, 255, 255, 64) g:drawCircle(450, 380, 60)
    g:setColor(200, 100, 255, 160) img:draw(300, 330)
  )";
  // Each case is a state prefix run before the same drawing, so blending and matrix state are
  // tested in the same way.
  struct Case {
    const char* name;
    const char* state;
  };
  const Case cases[] = {
      {"enableAlpha", "g:setBlendMode(1) g:enableAlpha()"},
      {"eraseMode", "g:setBlendMode(1) g:eraseMode()"},
      {"alpha blend mode", "g:setBlendMode(1)"},
      {"additive", "g:setBlendMode(2)"},
      {"no blending", "g:setBlendMode(0)"},
      // The composite covers what the matrices made of the drawing.
      {"turned and scaled", "g:setBlendMode(1) g:translate(500, 100, 0) g:rotate(30, 0, 0, 1) g:scale(1.5, 0.7, 1)"},
      {"tilted in depth", "g:setBlendMode(1) g:translate(200, 300, 0) g:rotate(60, 1, 0.3, 0)"},
  };
  auto& h = Headless::instance();
  // The whole window is read back, so any stray pixel outside the drawing counts as a difference.
  const int x0 = 0, y0 = 0, w = ofGetWidth(), hgt = ofGetHeight();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The state and the drawing run inside immediate, which sends them through the overlay.
    run(std::string("function immediate() ") + c.state + drawing + " end");
    frame();
    const std::vector<uint8_t> overlaid = h.readPixels(x0, y0, w, hgt);

    // The same frame without immediate drawing, then the same calls made
    // straight onto the window.
    run(std::string("function immediate() ") + c.state + " end");
    frame();
    // The screen setup runs before the drawing outside the callback, so those calls use the
    // window's screen coordinates.
    ofSetupScreen();
    runOutside(std::string(c.state) + drawing);
    const std::vector<uint8_t> direct = h.readPixels(x0, y0, w, hgt);

    // Worst holds the largest difference in any colour channel, and differing counts the channels
    // that differ at all; one step of difference is allowed for rounding.
    int worst = 0, differing = 0;
    for (std::size_t i = 0; i < direct.size(); ++i) {
      if (i % 4 == 3) continue;  // the window's alpha is never seen
      const int d = std::abs(int(overlaid[i]) - int(direct[i]));
      worst = std::max(worst, d);
      differing += d > 0;
    }
    EXPECT_LE(worst, 1) << differing << " channels differ";
    // The drawing is there at all.
    int changed = 0;
    // The box and background have no red, so a nonzero first channel comes only from the drawing;
    // more than 20000 such pixels shows the case drew something.
    for (std::size_t i = 0; i < direct.size(); i += 4) changed += direct[i] != 0;
    EXPECT_GT(changed, 20000);
  }
}

// A GL samples-passed query counts the fragments each frame writes, so any overlay clear or
// composite shows up as extra samples.
TEST_F(Overlay, FramesWithoutImmediateDrawingDoNoOverlayWork) {
  // Changing drawing state (colour, blending, matrices) and clearing draw
  // nothing: no overlay is made, cleared or composited.
  run(R"(
    function immediate()
      g:setColor(255, 0, 0, 128) g:setBlendMode(1) g:enableAlpha()
      g:push() g:translate(10, 10, 0) g:pop() g:clear()
      if drawRect then g:drawRect(0, 0, 10, 10) end
    end
  )");
  const int W = ofGetWidth(), H = ofGetHeight();
  GLuint query = 0;
  // The query object is made once and reused for every frame, then deleted at the end.
  glGenQueries(1, &query);
  // Each call brackets exactly one frame with the query, and reading GL_QUERY_RESULT waits until
  // the count is ready.
  const auto samplesOfAFrame = [&] {
    glBeginQuery(GL_SAMPLES_PASSED, query);
    frame();
    glEndQuery(GL_SAMPLES_PASSED);
    GLuint samples = 0;
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
    return long(samples);
  };
  // The box's 300 rows are 400 in the 1024-high frame buffer.
  const long box = 400L * 400L;
  const ofImmediateOverlayStats before = ofGetImmediateOverlayStats();
  // 400 × 400 samples for the box plus W × H for the full-screen post-pass; that nothing more is
  // counted shows the state calls and clear did no overlay drawing.
  EXPECT_EQ(samplesOfAFrame(), box + long(W) * H) << "the sprite and the post-pass only";
  ofImmediateOverlayStats after = ofGetImmediateOverlayStats();
  EXPECT_EQ(after.clears, before.clears);
  EXPECT_EQ(after.composites, before.composites);
  EXPECT_EQ(after.framebuffer, 0u) << "never made";

  // The 10 × 10 rect writes 100 samples, and its composite covers an 11 × 11 region (121 samples)
  // on top of the usual frame.
  run("drawRect = true");
  // The composite covers the rect and a pixel around it (GL counts rows from the bottom).
  EXPECT_EQ(samplesOfAFrame(), box + long(W) * H + 100 + 11 * 11) << "the rect and its composite";
  after = ofGetImmediateOverlayStats();
  EXPECT_GT(after.clears, before.clears);
  EXPECT_EQ(after.composites, before.composites + 1);
  // The expected composite rectangle is {0, H - 11, 11, 11}: the rect at the top left in window
  // coordinates starts 11 rows below the top in GL's bottom-up rows.
  const int where[4] = {0, H - 11, 11, 11};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(after.lastComposite[i], where[i]) << i;

  run("drawRect = false");
  // Once drawing stops, the next frame's sample count and overlay counters return to the
  // no-overlay case.
  EXPECT_EQ(samplesOfAFrame(), box + long(W) * H);
  EXPECT_EQ(ofGetImmediateOverlayStats().clears, after.clears);
  EXPECT_EQ(ofGetImmediateOverlayStats().composites, after.composites);
  glDeleteQueries(1, &query);
}

TEST_F(Overlay, DrawingFromTouchAndUpdateHandlersShowsInThatFrame) {
  run(R"(
    function tavo.touch.down(x, y, id) g:setBlendMode(0) g:setColor(255, 0, 0) g:drawRect(x - 5, y - 5, 10, 10) end
    function tavo.update(ms) g:setBlendMode(0) g:setColor(0, 255, 0) g:drawRect(700, 600, 10, 10) end
  )");
  auto& h = Headless::instance();
  // The touch handler centres its 10 × 10 rect on the touch point, so the pixel at (800, 100)
  // itself must be red.
  h.mouseDown(800, 100);
  frame();
  expectRgb(h.pixel(800, 100), 255, 0, 0, "the touch's rect");
  expectRgb(h.pixel(705, 605), 0, 255, 0, "the update's rect");
  h.mouseUp(800, 100);
  frame();
  // The touch rect drawn in the earlier frame is gone, while the update handler draws its rect
  // again every frame.
  expectRgb(h.pixel(800, 100), 0, 0, 0, "gone with the next frame");
  expectRgb(h.pixel(705, 605), 0, 255, 0, "drawn again");
}

TEST_F(Overlay, DrawingFromACompletionShowsInThatFrame) {
  // A posted job runs on the main thread during the frame, and its drawing must reach that same
  // frame's overlay.
  MainThreadQueue::instance().post([](lua_State* L) {
    luaL_dostring(L, "g:setBlendMode(0) g:setColor(255, 255, 0) g:drawRect(600, 500, 10, 10)");
  });
  frame();
  expectRgb(Headless::instance().pixel(605, 505), 255, 255, 0, "the completion's rect");
}

TEST_F(Overlay, ClearAndBackgroundWipeTheOverlayAndColourTheFrame) {
  // The background call comes between the two rects, so only the second rect survives it.
  run(R"(
    function immediate()
      g:setBlendMode(0)
      g:setColor(255, 0, 0) g:drawRect(600, 100, 50, 50)
      g:setBackground(0, 0, 80)
      g:setColor(0, 255, 0) g:drawRect(700, 100, 50, 50)
    end
  )");
  frame();
  auto& h = Headless::instance();
  expectRgb(h.pixel(620, 120), 0, 0, 80, "drawn before the background: wiped");
  expectRgb(h.pixel(720, 120), 0, 255, 0, "drawn after it");
  // The sprites are drawn over the new background colour, so setBackground colours the frame
  // rather than covering the sprites.
  expectRgb(h.pixel(300, 300), 0, 0, 255, "the sprites over the background");
  expectRgb(h.pixel(900, 600), 0, 0, 80, "the background");
  run("function immediate() g:clear() end");
  frame();
  // g:clear with no colour given leaves black behind but, like the background, does not hide the
  // sprites.
  expectRgb(h.pixel(900, 600), 0, 0, 0, "cleared to black");
  expectRgb(h.pixel(300, 300), 0, 0, 255, "the sprites stay");
}

TEST_F(Overlay, TheScriptsDrawingStateOutlastsTheOverlay) {
  run(R"(
    function immediate()
      g:setBlendMode(1) g:eraseMode()
      g:translate(100, 0, 0)
      g:setColor(255, 255, 255) g:drawRect(500, 500, 10, 10)  -- lands at x 600
    end
  )");
  frame();
  // The translate set inside immediate still moves the rect, so the overlay keeps the script's
  // matrix.
  expectRgb(Headless::instance().pixel(605, 505), 255, 255, 255, "moved by the translate");
  // The renderer only switched blending off; the factors are the script's.
  EXPECT_EQ(glInt(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
  EXPECT_EQ(glInt(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_EQ(glInt(GL_BLEND_SRC_ALPHA), GL_ONE);
  EXPECT_EQ(glInt(GL_BLEND_DST_ALPHA), GL_SRC_ALPHA);
  EXPECT_EQ(glInt(GL_BLEND_EQUATION_ALPHA), GL_FUNC_ADD);
  // The style colour keeps the script's alpha of 255 after the frame.
  EXPECT_EQ(ofGetStyle().color.a, 255);
}
