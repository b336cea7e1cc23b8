// Immediate drawing from the script's callbacks shows over the renderer's
// picture, recorded and replayed on the window: the real host and run loop,
// read back from the window.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Headless.h"
#include "HostScript.h"
#include "RenderScene.h"
#include "ScriptGlobal.h"
#include "platform/Documents.h"
#include "render/RenderCore.h"
#include "render/tavoImage.h"
#include "script/MainThreadQueue.h"
#include "script/ofxTavo.h"
#include "toolkit/ofMain.h"

using rendertest::expectRgb;
using tavotest::CaptureFd;
using tavotest::glInt;
using tavotest::Headless;

namespace {

// On the sheets, a blue box (100..500 x 100..400) and the white texture tinted
// (100, 150, 200) (550..850 x 250..550), under whatever `immediate` draws from
// tavo.draw.
const char* kScene = R"(
  g = tavoGraphics()
  white = tavoSprite() white:setTexWidth(4) white:setTexHeight(4)
  sheet = tavoSpriteSheet(3, 16, 0, 1)
  sheet:loadTexture("white.png", 0)
  tavoRenderer():setSpriteSheet(sheet)
  immediate = function() end
  function tavo.draw()
    sheet:addCornerTile(white, 100, 100, 500, 100, 100, 400, 500, 400, 0, 0, 0, 0, 255, 255)
    sheet:addCornerTile(white, 550, 250, 850, 250, 550, 550, 850, 550, 0, 0, 100, 150, 200, 255)
    immediate()
  end
)";

// Each test runs the real host app on the headless window with kScene loaded, so every frame draws
// the blue box and the tinted sprite and then calls whatever `immediate` holds; tests replace
// `immediate` through run() and read pixels back after a frame.
class ImmediateFrame : public tavotest::HostScriptTest {
 protected:
  void SetUp() override {
    auto& h = Headless::instance();
    // Images and fonts named relatively, such as 'fonts/DejaVuSans.ttf', resolve against the
    // example data.
    ofSetDataPathRoot(tavotest::exampleDataPath());
    setDocumentsDirectory(docs.path());
    // Listeners left by an earlier test are dropped before the app starts.
    ofEvents().clearAll();
    {
      CaptureFd quiet(1);
      // Made before the texture count, so the renderer's own textures are not counted against the
      // test.
      RenderCore::getInstance();  // the process's renderer, made before the counts
    }
    textures = ofTexture::liveObjects();
    mount = std::make_unique<rendertest::Mount>(rendertest::imagesDir());
    ASSERT_TRUE(mount->ok());
    {
      CaptureFd quiet(1);
      h.start(&app);
    }
    // The scene is loaded last, once the host and its script state exist.
    run(kScene);
  }

  void TearDown() override {
    {
      // The app is finished and its state closed before anything is counted, so script objects
      // have released their textures.
      CaptureFd quiet(1);
      Headless::instance().finish();
      tavotest::closeMainState(app.host.L);
    }
    ofEvents().clearAll();
    // The mount is released before the texture count is compared.
    mount.reset();
    // Everything the frames made is gone, and nothing waits for a replay.
    EXPECT_EQ(ofTexture::liveObjects(), textures);
    // No recorded immediate drawing may be left over for a replay that will not come.
    EXPECT_FALSE(ofImmediateDrawingPending());
    // Blending off and colour white, so later tests start from the same GL state.
    ofEnableBlendMode(OF_BLENDMODE_DISABLED);
    ofSetColor(255, 255, 255);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }

  // Lua run straight on the state, outside any script callback.
  void runOutside(const std::string& code) {
    // On error the message is reported as a failure and popped, leaving the stack as it was.
    if (luaL_dostring(app.host.L, code.c_str()) != 0) {
      ADD_FAILURE() << lua_tostring(app.host.L, -1);
      lua_pop(app.host.L, 1);
    }
  }
  void frame(int count = 1) {
    // Standard output is discarded; anything on standard error during the frames fails the test.
    CaptureFd quiet(1);
    CaptureFd err(2);
    Headless::instance().frame(count);
    EXPECT_EQ(err.text(), "");
  }

  // Temporary Documents folder given to the platform in SetUp.
  tavotest::TempDir docs;
  std::unique_ptr<rendertest::Mount> mount;
  // Live textures once the renderer exists; TearDown expects the count back here.
  int textures = 0;
};

// Absolute path, placed inside Lua string literals by the tests.
std::string imagePath(const char* name) { return rendertest::imagesDir() + "/" + name; }

}  // namespace

TEST_F(ImmediateFrame, ShapesImagesAndLinesShowOverTheSprites) {
  run("img = tavoImage() img:load('" + imagePath("quads.png") + "')");
  run("line = tavoLine((function() local i = tavoImage() i:load('" + imagePath("white.png") + "') return i end)(), 3)");
  // Blend mode 0 turns blending off, so each colour lands exactly as set.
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
  expectRgb(h.pixel(130, 130), 255, 0, 0, "the rect on the blue box");
  expectRgb(h.pixel(300, 200), 0, 255, 0, "the circle");
  // quads.png drawn at (600, 500): each corner is its own colour, checked two pixels in.
  expectRgb(h.pixel(602, 502), 255, 0, 0, "the image's red corner");
  expectRgb(h.pixel(697, 502), 0, 255, 0, "the image's green corner");
  expectRgb(h.pixel(602, 557), 0, 0, 255, "the image's blue corner");
  expectRgb(h.pixel(300, 350), 255, 255, 0, "the line across the box");
  expectRgb(h.pixel(250, 250), 0, 0, 255, "the sprite between them");
  expectRgb(h.pixel(800, 200), 0, 0, 0, "the background");
  // After the frame the window's own framebuffer is bound again.
  EXPECT_EQ(glInt(GL_FRAMEBUFFER_BINDING), 0);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  // Gone with the next frame.
  run("immediate = function() end");
  // Immediate drawing lasts one frame: (602, 502) lies on the tinted sprite (550..850 x 250..550),
  // so with the image gone it reads the tint.
  frame();
  expectRgb(h.pixel(130, 130), 0, 0, 255, "the box alone");
  expectRgb(h.pixel(602, 502), 100, 150, 200, "no image");
}

// Replayed, every immediate path in every blend gives the picture the same
// calls make drawn straight onto the post-pass picture; a rect in (128, 128,
// 255, 128) over the tinted sprite shows the blend's own arithmetic.
TEST_F(ImmediateFrame, BlendedDrawingMatchesDrawingOntoThePicture) {
  run("img = tavoImage() img:load('" + imagePath("quads.png") + "')");
  run("line = tavoLine(img, 6)");
  run("font = tavoFont() font:load('fonts/DejaVuSans.ttf', 18)");
  run(R"(shapes = tavoShapeBatch()
         shapes:setColor(255, 128, 0, 150) shapes:addRect(350, 90, 0, 120, 60)
         shapes:setColor(0, 128, 255, 200) shapes:addCircle(200, 420, 0, 160, 1))");
  const std::string drawing = R"(
    g:setColor(255, 0, 0, 128) g:drawRect(80, 80, 200, 200)
    g:setColor(0, 255, 0, 96) g:drawRect(180, 180, 200, 200)
    g:setColor(255, 255, 255, 64) g:drawCircle(450, 380, 60)
    g:setColor(200, 100, 255, 160) img:draw(300, 330) img:drawScale(520, 120, 150, 90)
    g:setColor(255, 200, 0, 200) line:drawLine(100, 450, 500, 520)
    shapes:draw()
    g:setColor(40, 220, 255, 230) font:draw("Text over the sprites, wrapped into a column of its own", 120, 560, 260, 22)
    g:setColor(128, 128, 255, 128) g:drawRect(600, 300, 100, 100)
  )";
  // The renderer draws the sprites in the blend the callback leaves (it only
  // sets the factors of a sheet whose mode differs from its record).
  const std::string reset = " g:setBlendMode(1) ";
  struct Case {
    const char* name;
    const char* state;
    int rect[3];  // the last rect over the tinted sprite; -1: moved elsewhere
  };
  // The rect values are each blend over the tint (100, 150, 200) with alpha 128: in mode 1 red is
  // 128 * 128 / 255 + 100 * 127 / 255, about 114; additive adds 64, 64 and 128, blue capped at
  // 255; subtract takes them away, 100 - 64 = 36.
  const Case cases[] = {
      {"no blending", "g:setBlendMode(0)", {128, 128, 255}},
      {"alpha blend mode", "g:setBlendMode(1)", {114, 139, 228}},
      {"additive", "g:setBlendMode(2)", {164, 214, 255}},
      {"subtract", "g:setBlendMode(3)", {36, 86, 72}},
      {"multiply", "g:setBlendMode(4)", {100, 150, 255}},
      {"screen", "g:setBlendMode(5)", {178, 203, 255}},
      {"enableAlpha", "g:setBlendMode(1) g:enableAlpha()", {114, 139, 228}},
      {"eraseMode", "g:setBlendMode(1) g:eraseMode()", {114, 139, 228}},
      // The matrices of every draw are its own.
      {"turned and scaled", "g:setBlendMode(1) g:translate(500, 100, 0) g:rotate(30, 0, 0, 1) g:scale(1.5, 0.7, 1)",
       {-1}},
      {"tilted in depth", "g:setBlendMode(4) g:translate(200, 300, 0) g:rotate(60, 1, 0.3, 0)", {-1}},
  };
  auto& h = Headless::instance();
  const int w = ofGetWidth(), hgt = ofGetHeight();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The replayed frame: the case's state, the drawing, then the reset.
    run(std::string("function immediate() ") + c.state + drawing + reset + " end");
    frame();
    const std::vector<uint8_t> replayed = h.readPixels(0, 0, w, hgt);
    if (c.rect[0] >= 0) {
      expectRgb(h.pixel(800, 500), 100, 150, 200, "the tinted sprite", 1);
      expectRgb(h.pixel(650, 350), c.rect[0], c.rect[1], c.rect[2], "the rect over it", 1);
    }

    // The same frame without immediate drawing, then the same calls made
    // straight onto the window.
    run(std::string("function immediate() ") + c.state + reset + " end");
    frame();
    // Gives the direct calls the window's screen matrices.
    ofSetupScreen();
    runOutside(std::string(c.state) + drawing);
    const std::vector<uint8_t> direct = h.readPixels(0, 0, w, hgt);

    int worst = 0, differing = 0;
    for (std::size_t i = 0; i < direct.size(); ++i) {
      if (i % 4 == 3) continue;  // the window's alpha is never seen
      const int d = std::abs(int(replayed[i]) - int(direct[i]));
      worst = std::max(worst, d);
      differing += d > 0;
    }
    // Replay may differ from direct drawing by at most 1 in any colour channel; the count of
    // differing channels goes in the message.
    EXPECT_LE(worst, 1) << differing << " channels differ";
    // The drawing is there at all.
    int changed = 0;
    for (std::size_t i = 0; i < direct.size(); i += 4) changed += direct[i] != 0;
    EXPECT_GT(changed, 20000);
  }
}

TEST_F(ImmediateFrame, FramesWithoutImmediateDrawingDoNoExtraWork) {
  // Changing drawing state (colour, blending, matrices) and clearing draw
  // nothing: nothing is recorded or replayed.
  run(R"(
    function immediate()
      g:setColor(255, 0, 0, 128) g:setBlendMode(1) g:enableAlpha()
      g:push() g:translate(10, 10, 0) g:pop() g:clear()
      if drawRect then g:drawRect(0, 0, 10, 10) end
    end
  )");
  const int W = ofGetWidth(), H = ofGetHeight();
  GLuint query = 0;
  // One occlusion query counts the samples a single frame writes.
  glGenQueries(1, &query);
  const auto samplesOfAFrame = [&] {
    glBeginQuery(GL_SAMPLES_PASSED, query);
    frame();
    glEndQuery(GL_SAMPLES_PASSED);
    GLuint samples = 0;
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
    return long(samples);
  };
  // The sprites' window rows are 4/3 as many in the 1024-high frame buffer.
  const long sprites = 400L * 400L + 300L * 400L;
  const ofImmediateDrawingStats before = ofGetImmediateDrawingStats();
  // The box's 400 x 300 window pixels become 400 x 400 samples and the tinted sprite 300 x 400;
  // the post-pass covers the window once, W * H.
  EXPECT_EQ(samplesOfAFrame(), sprites + long(W) * H) << "the sprites and the post-pass only";
  ofImmediateDrawingStats after = ofGetImmediateDrawingStats();
  // State changes alone record nothing and replay nothing.
  EXPECT_EQ(after.recorded, before.recorded);
  EXPECT_EQ(after.replays, before.replays);

  run("drawRect = true");
  // The 10 x 10 rect adds 100 samples: one record, replayed once, in one draw call.
  EXPECT_EQ(samplesOfAFrame(), sprites + long(W) * H + 100) << "and the rect, once";
  after = ofGetImmediateDrawingStats();
  EXPECT_EQ(after.recorded, before.recorded + 1);
  EXPECT_EQ(after.replays, before.replays + 1);
  EXPECT_EQ(after.drawCalls, before.drawCalls + 1);

  run("drawRect = false");
  // With the rect off again, the count falls back and no replay runs.
  EXPECT_EQ(samplesOfAFrame(), sprites + long(W) * H);
  EXPECT_EQ(ofGetImmediateDrawingStats().replays, after.replays);
  glDeleteQueries(1, &query);
}

TEST_F(ImmediateFrame, LinesOfTextInOneStateAreOneDrawCall) {
  run("font = tavoFont() font:load('fonts/DejaVuSans.ttf', 18)");
  run(R"(function immediate()
           g:setColor(255, 255, 255)
           font:draw("four lines of words wrapped into a narrow column", 600, 100, 120, 22)
         end)");
  const ofImmediateDrawingStats before = ofGetImmediateDrawingStats();
  frame();
  const ofImmediateDrawingStats after = ofGetImmediateDrawingStats();
  // Each wrapped line records a draw, yet all replay in one draw call since they share one state.
  EXPECT_GE(after.recorded - before.recorded, 4u) << "a draw per line";
  EXPECT_EQ(after.drawCalls - before.drawCalls, 1u);
}

// A texture drawn and then released in the same callback is still there for
// the replay, and deleted after it; one uploaded in a callback is drawn from.
TEST_F(ImmediateFrame, ATextureReleasedAfterItsDrawWaitsForTheReplay) {
  run("img = tavoImage() img:load('" + imagePath("quads.png") + "')");
  GLuint name = 0;
  {
    // The texture name is read under the lock that guards the script state.
    Poco::FastMutex::ScopedLock lock(*luaStateLockInstance());
    name = tavotest::scriptGlobal<tavoImage>(app.host.L, "img")->getTextureReference().getTextureId();
  }
  ASSERT_NE(name, 0u);
  // img is nil after the first call, so only the first frame draws; other is released at the end
  // of the test.
  run(R"(function immediate()
           if not img then return end
           g:setBlendMode(0) g:setColor(255, 255, 255)
           img:draw(600, 100)
           img = nil collectgarbage() collectgarbage()
           other = tavoImage() other:load(")" + imagePath("white.png") + R"(")
           other:drawScale(800, 100, 20, 20)
         end)");
  frame();
  auto& h = Headless::instance();
  expectRgb(h.pixel(602, 102), 255, 0, 0, "the released image's red corner");
  expectRgb(h.pixel(697, 102), 0, 255, 0, "and its green one");
  expectRgb(h.pixel(810, 110), 255, 255, 255, "the image made after the release");
  // After the frame the released texture's name no longer names a texture.
  EXPECT_FALSE(glIsTexture(name)) << "deleted once replayed";
  {
    Poco::FastMutex::ScopedLock lock(*luaStateLockInstance());
    // The image loaded after the release got a different texture name.
    EXPECT_NE(tavotest::scriptGlobal<tavoImage>(app.host.L, "other")->getTextureReference().getTextureId(), name);
  }
  frame();
  // (602, 102) lies outside both sprites, so the next frame leaves it black.
  expectRgb(h.pixel(602, 102), 0, 0, 0, "gone with the next frame");
  run("other = nil collectgarbage() collectgarbage()");
}

// An image drawn, loaded again with another picture and drawn again in one
// callback: each draw shows the picture the image held when it was made.
TEST_F(ImmediateFrame, AnImageLoadedAgainAfterItsDrawKeepsThatDrawsPicture) {
  run("img = tavoImage() img:load('" + imagePath("quads.png") + "')");
  run(R"(function immediate()
           g:setBlendMode(0) g:setColor(255, 255, 255)
           img:load(")" + imagePath("quads.png") + R"(")
           img:draw(600, 100)
           img:load(")" + imagePath("white.png") + R"(")
           img:drawScale(800, 100, 20, 20)
         end)");
  frame();
  auto& h = Headless::instance();
  // The first draw keeps the quads picture although img holds white.png by the time the frame is
  // replayed.
  expectRgb(h.pixel(602, 102), 255, 0, 0, "the first picture's red corner");
  expectRgb(h.pixel(697, 102), 0, 255, 0, "and its green one");
  expectRgb(h.pixel(810, 110), 255, 255, 255, "the second picture");
  frame();
  // Every frame reloads quads.png first, so the first draw reads the same again.
  expectRgb(h.pixel(602, 102), 255, 0, 0, "the same the next frame");
  run("img = nil immediate = function() end collectgarbage() collectgarbage()");
  frame();
}

TEST_F(ImmediateFrame, DrawingFromTouchAndUpdateHandlersShowsInThatFrame) {
  run(R"(
    function tavo.touch.down(x, y, id) g:setBlendMode(0) g:setColor(255, 0, 0) g:drawRect(x - 5, y - 5, 10, 10) end
    function tavo.update(ms) g:setBlendMode(0) g:setColor(0, 255, 0) g:drawRect(700, 600, 10, 10) end
  )");
  auto& h = Headless::instance();
  // The touch handler and update both draw before the frame's replay.
  h.mouseDown(800, 100);
  frame();
  expectRgb(h.pixel(800, 100), 255, 0, 0, "the touch's rect");
  expectRgb(h.pixel(705, 605), 0, 255, 0, "the update's rect");
  h.mouseUp(800, 100);
  frame();
  // The touch rect came only from the down event; update draws every frame.
  expectRgb(h.pixel(800, 100), 0, 0, 0, "gone with the next frame");
  expectRgb(h.pixel(705, 605), 0, 255, 0, "drawn again");
}

TEST_F(ImmediateFrame, DrawingFromACompletionShowsInThatFrame) {
  // The posted function runs on the script state during the next frame, and what it draws shows in
  // that frame.
  MainThreadQueue::instance().post([](lua_State* L) {
    luaL_dostring(L, "g:setBlendMode(0) g:setColor(255, 255, 0) g:drawRect(600, 500, 10, 10)");
  });
  frame();
  expectRgb(Headless::instance().pixel(605, 505), 255, 255, 0, "the completion's rect");
}

TEST_F(ImmediateFrame, ClearAndBackgroundWipeTheFramesDrawingAndColourTheFrame) {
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
  // setBackground wipes what the callback drew before it and fills with the new colour; the
  // sprites still draw over it.
  expectRgb(h.pixel(620, 120), 0, 0, 80, "drawn before the background: wiped");
  expectRgb(h.pixel(720, 120), 0, 255, 0, "drawn after it");
  expectRgb(h.pixel(300, 300), 0, 0, 255, "the sprites over the background");
  expectRgb(h.pixel(900, 600), 0, 0, 80, "the background");
  EXPECT_GT(ofGetImmediateDrawingStats().wipes, 0u);
  // A callback that only clears gives black, with the sprites untouched.
  run("function immediate() g:clear() end");
  frame();
  expectRgb(h.pixel(900, 600), 0, 0, 0, "cleared to black");
  expectRgb(h.pixel(300, 300), 0, 0, 255, "the sprites stay");
}

TEST_F(ImmediateFrame, TheScriptsDrawingStateOutlastsTheReplay) {
  run(R"(
    function immediate()
      g:setBlendMode(1) g:eraseMode()
      g:translate(100, 0, 0)
      g:setColor(255, 255, 255) g:drawRect(500, 500, 10, 10)  -- lands at x 600
    end
  )");
  frame();
  // The translate applies to the replayed rect: 500 + 100 lands at x 600.
  expectRgb(Headless::instance().pixel(605, 505), 255, 255, 255, "moved by the translate");
  // The renderer only switched blending off; the factors are the script's.
  EXPECT_EQ(glInt(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
  EXPECT_EQ(glInt(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_EQ(glInt(GL_BLEND_SRC_ALPHA), GL_ONE);
  EXPECT_EQ(glInt(GL_BLEND_DST_ALPHA), GL_SRC_ALPHA);
  EXPECT_EQ(glInt(GL_BLEND_EQUATION_ALPHA), GL_FUNC_ADD);
  // The colour's alpha stays as the script set it, 255.
  EXPECT_EQ(ofGetStyle().color.a, 255);
}
