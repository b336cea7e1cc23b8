// The renderer: sheets drawn in order into the frame buffer, then the frame
// copied to the screen through the post-pass, read back from framebuffer 0.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <vector>

#include "RenderScene.h"

using rendertest::expectRgb;
using tavotest::CaptureFd;
using tavotest::Headless;

namespace {

class Renderer : public rendertest::RenderScene {};

GLint boundFramebuffer() {
  GLint fb = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fb);
  return fb;
}

}  // namespace

TEST_F(Renderer, ConstructionMakesACompleteFrameBufferAndLoadsTheShaders) {
  CaptureFd out(1);
  RenderCore second;
  EXPECT_EQ(out.text(), "framebuffer creation worked 8cd5\n");
  EXPECT_EQ(second.getFrameTexture().getWidth(), 1024.f);
  EXPECT_EQ(second.getFrameTexture().getHeight(), 1024.f);  // the next power of two of 768
  EXPECT_EQ(boundFramebuffer(), GLint(second.getFrameBuffer()));  // left bound
  EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  EXPECT_TRUE(second.getTexShader().isLoaded());
  EXPECT_TRUE(second.getNoTexShader().isLoaded());
  EXPECT_TRUE(second.getFboShader().isLoaded());
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Renderer, TheFrameReachesTheScreenUprightUnderTheImmediateDrawing) {
  ASSERT_EQ(run("a = newSheet() listSheet(a)"), "");
  // Written straight to the screen before the frame: wiped by the post-pass.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(0, 0, 0, 0);
  // Drawn immediately while a script callback runs: shown over the frame.
  {
    ofImmediateCapture callback;
    ofSetupScreen();
    ofEnableBlendMode(OF_BLENDMODE_DISABLED);
    ofSetColor(255, 255, 0);
    ofRect(20, 15, 10, 10);
    ofSetColor(255, 255, 255);
  }

  ASSERT_EQ(run("box(a, 10, 10, 100, 40, 0, 255, 0, 0, 255) box(a, 900, 700, 100, 60, 0, 0, 0, 255, 255)"), "");
  // Client-array drawing elsewhere switched the generic arrays off.
  GLint arrays = 0;
  glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &arrays);
  for (GLint i = 0; i < arrays; ++i) glDisableVertexAttribArray(GLuint(i));
  auto& h = Headless::instance();
  core->draw();
  EXPECT_EQ(boundFramebuffer(), 0);
  ofReplayImmediateDrawing();  // as the run loop does after the renderer
  expectRgb(h.pixel(50, 25), 255, 0, 0, "red near the top left");
  expectRgb(h.pixel(25, 20), 255, 255, 0, "the immediate rect over the red");
  expectRgb(h.pixel(50, 768 - 25), 0, 0, 0, "nothing mirrored at the bottom");
  expectRgb(h.pixel(950, 730), 0, 0, 255, "blue near the bottom right");
  expectRgb(h.pixel(500, 400), 0, 0, 0, "the green is gone");
  EXPECT_EQ(sheet("a")->getBatch().getVertexCount(0), 0);  // emptied
  for (const ofShader* shader : {&core->getTexShader(), &core->getFboShader()}) {
    GLint unit = -1;
    glGetUniformiv(shader->getProgram(), shader->getUniformLocation("Texture"), &unit);
    EXPECT_EQ(unit, 0) << "a texture unit, not the texture's name";
  }

  // Nothing added: the next frame shows the cleared frame.
  expectRgb(frameAndPixel(50, 25), 0, 0, 0, "emptied after drawing");
  ofReplayImmediateDrawing();
  expectRgb(h.pixel(25, 20), 0, 0, 0, "nothing drawn immediately this time");
  ofReleaseImmediateDrawing();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Renderer, LayersInIndexOrderSheetsInListOrder) {
  ASSERT_EQ(run("a = newSheet() b = newSheet()"), "");
  const char* fill = R"(
    box(a, 100, 100, 200, 200, 2, 255, 0, 0, 255)  -- added first, the top layer
    box(a, 100, 100, 100, 100, 0, 0, 255, 0, 255)
    box(b, 250, 250, 200, 200, 0, 0, 0, 255, 255)
  )";
  struct Case {
    const char* list;  // how the list is arranged before this frame
    int overlap[3];    // the colour where a's red and b's blue overlap
  };
  const Case cases[] = {
      {"listSheet(a) listSheet(b)", {0, 0, 255}},                           // a, b
      {"unlistSheet(b) unlistSheet(a) listSheet(b) listSheet(a)", {255, 0, 0}},  // b, a
      {"listSheet(b)", {255, 0, 0}},  // b, a, b: emptied by its first turn, b's second draws nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    ASSERT_EQ(run(c.list), "");
    ASSERT_EQ(run(fill), "");
    expectRgb(frameAndPixel(275, 275), c.overlap[0], c.overlap[1], c.overlap[2], "overlap");
    expectRgb(Headless::instance().pixel(150, 150), 255, 0, 0, "layer 2 over layer 0");
  }
  EXPECT_EQ(core->listedSheets().size(), 3u);
}

TEST_F(Renderer, BlendModesAndTheAlphaFlag) {
  // Half-transparent red over opaque blue; the blue sheet shares the top
  // sheet's mode so that the mode in force is the top sheet's doing.
  ASSERT_EQ(run("under = newSheet() under:setAlpha(false) top = newSheet() listSheet(under) listSheet(top)"), "");
  // The blend function the host sets at start-up: a first mode-0 sheet calls
  // nothing and draws with it.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  struct Case {
    int mode;
    bool alpha;
    int underMode;
    int rgb[3];
  };
  const Case cases[] = {
      {0, true, 0, {128, 0, 127}},   // source alpha, one minus source alpha
      {1, true, 1, {255, 0, 127}},   // one, one minus source alpha
      {2, true, 2, {128, 0, 255}},   // source alpha, one: adds
      {0, false, 0, {255, 0, 0}},    // no blending: the red replaces the blue
      {5, true, 2, {128, 0, 255}},   // no call for 5: the adding stays in force
      {0, true, 0, {128, 0, 127}},   // after 5, mode 0 is set again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " alpha " << c.alpha);
    char code[400];
    std::snprintf(code, sizeof code,
                  "under:setBlendMode(%d) top:setBlendMode(%d) top:setAlpha(%s)"
                  " box(under, 100, 100, 200, 200, 0, 0, 0, 255, 255)"
                  " box(top, 150, 150, 200, 200, 0, 255, 0, 0, 128)",
                  c.underMode, c.mode, c.alpha ? "true" : "false");
    ASSERT_EQ(run(code), "");
    expectRgb(frameAndPixel(200, 200), c.rgb[0], c.rgb[1], c.rgb[2], "red over blue");
    expectRgb(Headless::instance().pixel(125, 125), 0, 0, 255, "blue alone");
    EXPECT_EQ(core->getBlendMode(), c.mode);
  }
}

TEST_F(Renderer, TexturesGoOnUnitZeroWhateverTheirNames) {
  // Enough texture names that the renderer's and the sheet's lie beyond the
  // context's texture units.
  GLint units = 0;
  glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
  std::vector<GLuint> filler(std::size_t(units) + 8);
  glGenTextures(GLsizei(filler.size()), filler.data());
  {
    CaptureFd quiet(1);
    core = std::make_unique<RenderCore>();
  }
  ASSERT_EQ(run("a = newSheet() listSheet(a) box(a, 10, 10, 100, 100, 0, 255, 255, 0, 255)"), "");
  ASSERT_GT(GLint(core->getFrameTexture().getTextureId()), units);
  ASSERT_GT(GLint(sheet("a")->getTexture().getTextureId()), units);
  expectRgb(frameAndPixel(50, 50), 255, 255, 0, "the sprite through both samplers");
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  GLint sampler = -1;
  const GLuint program = core->getFboShader().getProgram();
  glGetUniformiv(program, glGetUniformLocation(program, "Texture"), &sampler);
  EXPECT_EQ(sampler, 0);
  glDeleteTextures(GLsizei(filler.size()), filler.data());
}

TEST_F(Renderer, ReplacedPostPassShaderAndOnesThatDoNotBuild) {
  ASSERT_EQ(run("a = newSheet() listSheet(a)"), "");
  const auto frame = [&] {
    EXPECT_EQ(run("box(a, 10, 10, 100, 100, 0, 255, 0, 0, 255)"), "");
    return frameAndPixel(50, 50);
  };
  expectRgb(frame(), 255, 0, 0, "the project's post-pass");

  const char* inverting = R"(
    precision mediump float;
    varying mediump vec2 TexCoordOut;
    uniform sampler2D Texture;
    void main() { gl_FragColor = vec4(1.0 - texture2D(Texture, TexCoordOut).rgb, 1.0); }
  )";
  std::string log;
  EXPECT_TRUE(core->loadFboPixelShader(inverting, &log));
  EXPECT_EQ(ofGetLogLevel(), OF_LOG_ERROR);
  expectRgb(frame(), 0, 255, 255, "inverted red");
  expectRgb(Headless::instance().pixel(500, 500), 255, 255, 255, "inverted black");

  const int shaders = ofShader::liveObjects();
  struct Bad {
    const char* source;
    const char* logHas;
  };
  const Bad bad[] = {
      {"this is not a shader", "fragment shader: "},
      // Compiles, but reads a varying the vertex stage never writes.
      {"precision mediump float; varying vec3 missing; void main() { gl_FragColor = vec4(missing, 1.0); }",
       "program: "},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.source);
    std::string why;
    CaptureFd err(2);  // the toolkit logs the failed build in full
    EXPECT_FALSE(core->loadFboPixelShader(b.source, &why));
    const std::string logged = err.text();
    EXPECT_NE(why.find(b.logHas), std::string::npos) << why;
    EXPECT_NE(logged.find("[ error ] ofShader: "), std::string::npos) << logged;
    EXPECT_EQ(ofGetLogLevel(), OF_LOG_ERROR);
    EXPECT_EQ(ofShader::liveObjects(), shaders);  // the failed build left nothing behind
    expectRgb(frame(), 0, 255, 255, "the inverting shader stays");
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
}

TEST_F(Renderer, AListedSheetOutlivesTheScriptsReference) {
  ASSERT_EQ(run("do local s = newSheet() listSheet(s) end"), "");
  const tavoSpriteSheet* listed = core->listedSheets().at(0);
  CaptureFd out(1);
  lua_gc(L, LUA_GCCOLLECT, 0);
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(out.text(), "");  // not deleted

  // Still drawn: quads added natively, as entities and particles do.
  tavoSprite whole;
  whole.texWidth = whole.texHeight = 4;
  auto* s = const_cast<tavoSpriteSheet*>(listed);
  s->getBatch().addCornerTile(whole, 10, 10, 0, 110, 10, 0, 10, 110, 0, 110, 110, 0, 0, 0, 0, 255, 0, 255);
  expectRgb(frameAndPixel(50, 50), 0, 255, 0, "the sheet nobody else holds");

  // Unlisted, it goes with the next collection.
  lua_getfield(L, LUA_REGISTRYINDEX, "tavoSpriteSheet");
  lua_getfield(L, -1, "userdata");
  lua_pushlightuserdata(L, s);
  lua_gettable(L, -2);
  lua_getglobal(L, "unlistSheet");
  lua_insert(L, -2);
  ASSERT_EQ(lua_pcall(L, 1, 0, 0), 0);
  lua_settop(L, 0);
  CaptureFd gone(1);
  lua_gc(L, LUA_GCCOLLECT, 0);
  lua_gc(L, LUA_GCCOLLECT, 0);
  char expected[64];
  std::snprintf(expected, sizeof expected, "deleted sprite sheet (%p)\n", static_cast<const void*>(listed));
  EXPECT_EQ(gone.text(), expected);
  EXPECT_TRUE(core->listedSheets().empty());
}

TEST_F(Renderer, SheetsWithoutATextureAreSkippedAndUntexturedSheetsShowTheirColour) {
  CaptureFd err(2);
  ASSERT_EQ(run(R"(
    never = newSheet(false)             -- no texture yet
    broken = newSheet("missing.png")    -- its texture failed to load
    plain = newSheet("quads.png")       -- red in the top-left cell
    plain:setHasTexture(false)
    textured = newSheet("quads.png")
    for _, s in ipairs({never, broken, plain, textured}) do listSheet(s) end
    box(never, 0, 0, 500, 500, 0, 255, 255, 255, 255)
    box(broken, 0, 0, 500, 500, 0, 255, 255, 255, 255)
    local red = tavoSprite() red:setTexWidth(40) red:setTexHeight(20)
    plain:addCornerTile(red, 10, 10, 110, 10, 10, 110, 110, 110, 0, 0, 0, 255, 0, 255)
    textured:addCornerTile(red, 200, 10, 300, 10, 200, 110, 300, 110, 0, 0, 0, 255, 0, 255)
  )"),
            "");
  EXPECT_EQ(err.text(), "RENDER ERROR: No texture loaded!\nRENDER ERROR: No texture loaded!\n");
  expectRgb(frameAndPixel(50, 50), 0, 255, 0, "the colour alone");
  expectRgb(Headless::instance().pixel(250, 50), 0, 0, 0, "green on red texels");
  expectRgb(Headless::instance().pixel(400, 400), 0, 0, 0, "nothing from the sheets without texture");
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The scripts' handle works on the process's one renderer.
TEST_F(Renderer, ScriptHandleOrdersTheOneRenderersList) {
  // The one renderer belongs to the process, not to this test.
  const int textures = ofTexture::liveObjects(), shaders = ofShader::liveObjects();
  RenderCore* one = RenderCore::getInstance();
  texturesBefore += ofTexture::liveObjects() - textures;
  shadersBefore += ofShader::liveObjects() - shaders;
  one->removeAllSheets();
  ASSERT_EQ(run("r = tavoRenderer() a = newSheet(false) b = newSheet(false)"), "");
  ASSERT_EQ(run("assert(tavoRenderer().core == nil)"), "");  // no fields: a handle only
  const auto listed = [&] {
    std::string names;
    for (const tavoSpriteSheet* s : one->listedSheets()) names += s == sheet("a") ? "a" : s == sheet("b") ? "b" : "?";
    return names;
  };
  struct Step {
    const char* code;
    const char* list;
  };
  const Step steps[] = {
      {"r:setSpriteSheet(a) r:setSpriteSheet(b) r:setSpriteSheet(a)", "aba"},
      {"r:addAtStart(b)", "baba"},
      {"r:removeSheet(a)", "bb"},
      {"r:removeSheet(a)", "bb"},  // not listed: nothing
      {"tavoRenderer():addAtStart(a)", "abb"},  // every handle is the same renderer
  };
  for (const Step& s : steps) {
    ASSERT_EQ(run(s.code), "");
    EXPECT_EQ(listed(), s.list) << s.code;
  }
  const char* wrong[] = {"r:setSpriteSheet(white)", "r:addAtStart(nil)", "r:removeSheet(42)",
                         "r:loadFboPixelShader()", "r.setSpriteSheet(a)"};
  for (const char* code : wrong) {
    const std::string e = run(code);
    EXPECT_NE(e.find(" expected, got "), std::string::npos) << code << ": " << e;
    EXPECT_EQ(listed(), "abb") << code;
  }
  EXPECT_NE(run("r:setSpriteSheet(white)").find("tavoSpriteSheet expected, got userdata"), std::string::npos);

  // The post-pass from a script: true, or false and what GL said.
  ASSERT_EQ(run(R"(
    ok, why = r:loadFboPixelShader("precision mediump float; varying mediump vec2 TexCoordOut;" ..
        "uniform sampler2D Texture; void main() { gl_FragColor = texture2D(Texture, TexCoordOut); }")
    bad, badWhy = r:loadFboPixelShader("nonsense")
  )"),
            "");
  EXPECT_EQ(run("assert(ok == true and why == nil)"), "");
  EXPECT_EQ(run("assert(bad == false and badWhy:find('fragment shader: '))"), "");
  one->removeAllSheets();  // before this state is closed
}
