// The immediate drawing classes as scripts use them: tavoGraphics, tavoImage
// and tavoLine. Arguments and results as tables, drawings read back from a
// frame buffer, the client-array state they leave, and a line that keeps its
// image alive.
#include <FreeImage.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ClientArrays.h"
#include "Headless.h"
#include "LuaChunk.h"
#include "ScriptGlobal.h"
#include "app/ClassLists.h"
#include "render/tavoGraphics.h"
#include "render/tavoImage.h"
#include "render/tavoLine.h"
#include "script/MainThread.h"
#include "script/ScriptBinding.h"
#include "toolkit/ofMain.h"

using tavotest::CaptureFd;
using tavotest::glInt;
using tavotest::Headless;
using tavotest::RGBA;

namespace {

using Target = tavotest::FrameTarget;
using rendertest::ArraysLeftOn;
using rendertest::ArrayState;

using tavotest::same;
using tavotest::str;

// Expected read-back colours. kBlack is what untouched pixels read in the tests that draw without
// clearing first.
const RGBA kBlack{0, 0, 0, 255}, kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255};

// TAVO_SOURCE_DIR comes from the build. The image test below reads this picture as 100 by 60, with
// red, green, blue and half-transparent white corners.
std::string quadsPath() { return std::string(TAVO_SOURCE_DIR) + "/tests/data/images/quads.png"; }

// A 4x4 picture of one opaque colour, saved as PNG.
void writeSolidPng(const std::string& path, RGBA c) {
  // At 32 bits per pixel each row holds four bytes per pixel. The FI_RGBA_* offsets give each
  // channel's byte position on this platform.
  FIBITMAP* bmp = FreeImage_Allocate(4, 4, 32);
  // A fatal assertion here returns only from this helper, not from the calling test.
  ASSERT_NE(bmp, nullptr);
  for (unsigned y = 0; y < 4; ++y) {
    // The order of the scan lines does not matter, because every pixel gets the same colour.
    BYTE* row = FreeImage_GetScanLine(bmp, int(y));
    for (unsigned x = 0; x < 4; ++x) {
      row[x * 4 + FI_RGBA_RED] = c.r;
      row[x * 4 + FI_RGBA_GREEN] = c.g;
      row[x * 4 + FI_RGBA_BLUE] = c.b;
      row[x * 4 + FI_RGBA_ALPHA] = c.a;
    }
  }
  // A flags value of 0 asks for FreeImage's default PNG options.
  ASSERT_TRUE(FreeImage_Save(FIF_PNG, bmp, path.c_str(), 0));
  FreeImage_Unload(bmp);
}

class Immediate : public ::testing::Test {
 protected:
  // The live texture count is taken before anything is made, so TearDown can check that the test
  // released every texture. The program is unbound, the screen matrices are reset and the colour
  // is set to white, so drawings land at pixel coordinates in the colour each test asks for.
  void SetUp() override {
    Headless::instance();
    texturesBefore = ofTexture::liveObjects();
    glUseProgram(0);
    ofSetupScreen();
    ofSetColor(255, 255, 255);
    // Drains errors left by earlier work, so the check at TearDown only sees errors from this
    // test.
    while (glGetError() != GL_NO_ERROR) {
    }
    // Each test gets a fresh Lua state, with the core classes registered and a tavoGraphics object
    // in the global g.
    L = luaL_newstate();
    luaL_openlibs(L);
    rememberMainThread(L);
    registerCoreClasses(L);
    ASSERT_EQ(run("g = tavoGraphics()"), "");
  }
  void TearDown() override {
    {
      // Closing the state finalizes what the test left and prints a release line for each. The
      // capture swallows those lines, and it ends before the checks below.
      CaptureFd out(1);  // release lines of what the test left
      lua_close(L);
    }
    // Every texture the test made must be gone once the state is closed.
    EXPECT_EQ(ofTexture::liveObjects(), texturesBefore);
    // Puts back the blend, colour and texture state the tests change, so the next test starts from
    // the same defaults. The blend function is reset separately because eraseMode changes the
    // alpha factors on their own.
    ofEnableBlendMode(OF_BLENDMODE_DISABLED);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    ofSetColor(255, 255, 255);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Fails on any GL error raised by the test body or by closing the state.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }

  // Runs a chunk; "" or the error text.
  std::string run(const std::string& code) { return tavotest::runChunk(L, code, 0, tavotest::kCodeAsName); }
  // Evaluates a script expression and returns its value as a double.
  double number(const std::string& expr) { return tavotest::chunkNumber(L, expr); }
  template <typename T>
  T& object(const char* global) {
    return *tavotest::scriptGlobal<T>(L, global);
  }
  // Runs several full passes, so objects that are only let go by another object's finalizer, such
  // as an image a line held, are also gone after one call.
  void collect() {
    for (int i = 0; i < 3; ++i) lua_gc(L, LUA_GCCOLLECT, 0);
  }
  // The address in an object's printed form, as the release lines print it.
  std::string address(const char* global) {
    lua_getglobal(L, "tostring");
    lua_getglobal(L, global);
    lua_call(L, 1, 1);
    std::string s = lua_tostring(L, -1);
    lua_pop(L, 1);
    // Keeps the text between the first '(' and the first ')'. For "tavoImage (abc)" this gives
    // "abc".
    return s.substr(s.find('(') + 1, s.find(')') - s.find('(') - 1);
  }

  // Created in SetUp and closed in TearDown.
  lua_State* L = nullptr;
  // The live texture count at SetUp, compared again at TearDown.
  int texturesBefore = 0;
};

}  // namespace

// (Their places in the class lists and their member tables are checked in
// registry_test.)
TEST_F(Immediate, ObjectsPrintWithTheirClassNames) {
  // In Lua patterns "%(" matches a literal parenthesis, so the printed form must start with the
  // class name followed by " (".
  EXPECT_EQ(run("assert(tostring(g):find('^tavoGraphics %(')) assert(tostring(tavoImage()):find('^tavoImage %('))"),
            "");
}

TEST_F(Immediate, GraphicsResultsAndCallsWithoutResults) {
  // 1024 by 768 is the size of the headless window.
  EXPECT_EQ(number("g:getWidth()"), 1024);
  EXPECT_EQ(number("g:getHeight()"), 768);
  EXPECT_GE(number("g:getMillis()"), 0);
  EXPECT_EQ(run("assert(type(g:getMillis()) == 'number')"), "");
  // openURL gives back nothing and raises no error, whatever arguments it gets, including none.
  EXPECT_EQ(number("select('#', g:openURL('http://example.org', 1, {}, nil))"), 0);
  EXPECT_EQ(number("select('#', g:openURL())"), 0);
  EXPECT_EQ(number("select('#', g:push())"), 0);
  EXPECT_EQ(number("select('#', g:pop())"), 0);
  EXPECT_EQ(number("select('#', g:noise(1.5))"), 1);

  // setFrameRate prints a line to standard output, so the capture starts before it runs.
  CaptureFd out(1);
  EXPECT_EQ(run("g:setFrameRate(30.9)"), "");
  const std::string text = out.text();
  // 30.9 is truncated to a target rate of 30.
  EXPECT_EQ(ofGetTargetFrameRate(), 30.f);
  char want[64];
  // The expected line is built with the same %f format, using the rate the toolkit reports at that
  // moment.
  std::snprintf(want, sizeof want, "current framerate: %f\n", double(ofGetFrameRate()));
  EXPECT_EQ(text, want);
  // Restores the rate so later tests are not affected.
  ofSetFrameRate(60);
}

TEST_F(Immediate, SetColorTruncatesAndDefaultsAlpha) {
  struct Case {
    const char* call;
    int r, g, b, a;
  };
  // Components are truncated toward zero and then stored as bytes, so 300 wraps to 44 and -1 to
  // 255. Alpha is optional: nil or a non-numeric string gives 255, and a numeric string such as
  // '64' is converted.
  const Case cases[] = {
      {"g:setColor(10, 20, 30)", 10, 20, 30, 255},    {"g:setColor(255.9, 0, 0)", 255, 0, 0, 255},
      {"g:setColor(-0.9, 1.99, 2, 3.7)", 0, 1, 2, 3}, {"g:setColor(300, -1, 0, 128.7)", 44, 255, 0, 128},
      {"g:setColor(1, 2, 3, 'half')", 1, 2, 3, 255},  {"g:setColor(1, 2, 3, '64')", 1, 2, 3, 64},
      {"g:setColor(1, 2, 3, nil)", 1, 2, 3, 255},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(run(c.call), "") << c.call;
    const ofColor& got = ofGetStyle().color;
    EXPECT_EQ(int(got.r), c.r) << c.call;
    EXPECT_EQ(int(got.g), c.g) << c.call;
    EXPECT_EQ(int(got.b), c.b) << c.call;
    EXPECT_EQ(int(got.a), c.a) << c.call;
  }
  EXPECT_NE(run("g:setColor(1, 2)").find("number expected, got no value"), std::string::npos);
  // A dot call passes 1 as self, so the check on the object fails.
  EXPECT_NE(run("g.setColor(1, 2, 3)").find("tavoGraphics expected, got number"), std::string::npos);
}

TEST_F(Immediate, BlendModeNumbersOutsideOneToFiveDisable) {
  struct Case {
    const char* mode;
    ofBlendMode want;
  };
  // After truncation, 1 to 5 choose alpha, add, subtract, multiply and screen. 0, 6, negative
  // values, NaN (0/0) and 1e300 all disable blending.
  const Case cases[] = {{"1", OF_BLENDMODE_ALPHA},       {"6", OF_BLENDMODE_DISABLED},  {"2.7", OF_BLENDMODE_ADD},
                        {"0", OF_BLENDMODE_DISABLED},    {"3", OF_BLENDMODE_SUBTRACT},  {"-1", OF_BLENDMODE_DISABLED},
                        {"4", OF_BLENDMODE_MULTIPLY},    {"5.99", OF_BLENDMODE_SCREEN}, {"0/0", OF_BLENDMODE_DISABLED},
                        {"1e300", OF_BLENDMODE_DISABLED}};
  for (const Case& c : cases) {
    ASSERT_EQ(run(std::string("g:setBlendMode(") + c.mode + ")"), "") << c.mode;
    EXPECT_EQ(ofGetStyle().blendingMode, c.want) << c.mode;
    // GL_BLEND must be on exactly when the mode is not disabled.
    EXPECT_EQ(bool(glIsEnabled(GL_BLEND)), c.want != OF_BLENDMODE_DISABLED) << c.mode;
  }
  EXPECT_NE(run("g:setBlendMode()").find("number expected"), std::string::npos);
}

TEST_F(Immediate, AlphaAndEraseDifferInTheDestinationAlphaFactor) {
  struct Case {
    const char* call;
    GLint dstAlpha;
  };
  // Both calls set the same RGB factors and a source alpha factor of ONE. They differ only in the
  // destination alpha factor.
  for (const Case& c : {Case{"g:enableAlpha()", GL_ONE_MINUS_SRC_ALPHA}, Case{"g:eraseMode()", GL_SRC_ALPHA}}) {
    ASSERT_EQ(run(c.call), "");
    EXPECT_EQ(glInt(GL_BLEND_SRC_RGB), GL_SRC_ALPHA) << c.call;
    EXPECT_EQ(glInt(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA) << c.call;
    EXPECT_EQ(glInt(GL_BLEND_SRC_ALPHA), GL_ONE) << c.call;
    EXPECT_EQ(glInt(GL_BLEND_DST_ALPHA), c.dstAlpha) << c.call;
  }

  // Drawing at alpha 64 over opaque: erase lowers the alpha already there.
  Target target;
  // Erase mode over opaque black: the RGB becomes 255 * 64/255 = 64, and the alpha becomes 64 +
  // 255 * 64/255 = 128.
  ASSERT_EQ(run("g:setBlendMode(1) g:eraseMode() g:setColor(255, 255, 255, 64) g:drawRect(0, 0, 10, 10)"), "");
  // With enableAlpha the same colour keeps the destination opaque: 64 + 255 * 191/255 = 255.
  ASSERT_EQ(run("g:enableAlpha() g:drawRect(20, 0, 10, 10)"), "");
  EXPECT_PIXEL(5, 5, (RGBA{64, 64, 64, 128}));   // 64 + 255 * 64/255
  EXPECT_PIXEL(25, 5, (RGBA{64, 64, 64, 255}));  // 64 + 255 * (1 - 64/255)
}

TEST_F(Immediate, NoiseDimensionsFollowTheArgumentTypes) {
  struct Case {
    const char* args;
    float want;
  };
  // The number of noise dimensions is the position of the last argument that is a number or a
  // numeric string, up to four. Trailing nil or non-numeric arguments are ignored.
  const Case cases[] = {
      {"0.5", ofNoise(0.5f)},
      {"0.5, 2", ofNoise(0.5f, 2.f)},
      {"0.5, 2, 3", ofNoise(0.5f, 2.f, 3.f)},
      {"0.5, 2, 3, 4", ofNoise(0.5f, 2.f, 3.f, 4.f)},
      {"0.5, 'two'", ofNoise(0.5f)},     // not a number: one dimension
      {"0.5, '2'", ofNoise(0.5f, 2.f)},  // a numeric string counts
      {"0.5, 2, 3, nil", ofNoise(0.5f, 2.f, 3.f)},
      {"3", 0.5f},  // on the lattice
  };
  // number() returns a double, so it is narrowed to float before comparing against ofNoise.
  for (const Case& c : cases) EXPECT_FLOAT_EQ(float(number(std::string("g:noise(") + c.args + ")")), c.want) << c.args;

  // A later number chooses the dimensions; every argument before it is then required.
  struct Bad {
    const char* args;
    const char* message;
  };
  // Once a later argument is a number, a nil or a missing value before it is a type error. Calling
  // with no arguments, or with one string, fails on the first argument.
  const Bad bad[] = {{"0.5, nil, 3", "number expected, got nil"},
                     {"0.5, 2, nil, 4", "number expected, got nil"},
                     {"nil, 2", "number expected, got nil"},
                     {"", "number expected, got no value"},
                     {"'x'", "number expected, got string"}};
  for (const Bad& b : bad) {
    const std::string err = run(std::string("g:noise(") + b.args + ")");
    EXPECT_NE(err.find(b.message), std::string::npos) << b.args << ": " << err;
  }
}

TEST_F(Immediate, ShapesClearAndBackgroundOnPixels) {
  Target target;
  // The background colour is truncated like setColor and fills the whole frame.
  ASSERT_EQ(run("g:setBackground(10.9, 20, 30)"), "");
  EXPECT_PIXEL(500, 500, (RGBA{10, 20, 30, 255}));
  // clear leaves every pixel transparent black.
  ASSERT_EQ(run("g:clear()"), "");
  EXPECT_PIXEL(500, 500, (RGBA{0, 0, 0, 0}));

  // drawRect takes x, y, width and height, so it covers pixels 10..29 across and 10..14 down.
  // Pixels at 30 and at 15 lie outside.
  ASSERT_EQ(run("g:setColor(255, 0, 0) g:drawRect(10, 10, 20, 5)"), "");
  EXPECT_PIXEL(10, 10, kRed);
  EXPECT_PIXEL(29, 14, kRed);
  EXPECT_PIXEL(30, 10, (RGBA{0, 0, 0, 0}));
  EXPECT_PIXEL(10, 15, (RGBA{0, 0, 0, 0}));

  // Scaling by 2 turns the radius-10 circle into radius 20 around (100, 200). 118 is inside it and
  // 122 is outside.
  ASSERT_EQ(run("g:setColor(0, 255, 0) g:push() g:translate(100, 200, 0) g:scale(2, 2, 1) "
                "g:drawCircle(0, 0, 10) g:pop()"),
            "");
  EXPECT_PIXEL(100, 200, kGreen);
  EXPECT_PIXEL(118, 200, kGreen);
  EXPECT_PIXEL(122, 200, (RGBA{0, 0, 0, 0}));

  // Rotating 90 degrees about z maps the rectangle's x onto +y and its y onto -x. It then covers x
  // 296..300 and y 300..320, so (298, 310) is blue and the unrotated spot at (310, 302) stays
  // empty.
  ASSERT_EQ(run("g:setColor(0, 0, 255) g:push() g:translate(300, 300, 0) g:rotate(90, 0, 0, 1) "
                "g:drawRect(0, 0, 20, 4) g:pop() g:drawRect(0, 0, 1, 1)"),
            "");
  EXPECT_PIXEL(298, 310, kBlue);
  EXPECT_PIXEL(310, 302, (RGBA{0, 0, 0, 0}));
  EXPECT_PIXEL(0, 0, kBlue);  // the pop put the screen's matrix back
  // Calls missing their last number raise a type error.
  EXPECT_NE(run("g:drawRect(1, 2, 3)").find("number expected, got no value"), std::string::npos);
  EXPECT_NE(run("g:rotate(90, 0, 0)").find("number expected, got no value"), std::string::npos);
}

TEST_F(Immediate, ImageLoadsAndDraws) {
  ASSERT_EQ(run("img = tavoImage()"), "");
  // A new image defaults to colour with alpha and has width 0 until something is loaded.
  EXPECT_EQ(object<tavoImage>("img").type, OF_IMAGE_COLOR_ALPHA);
  EXPECT_EQ(number("img:width()"), 0);
  EXPECT_EQ(number("select('#', img:load('" + quadsPath() + "'))"), 0);
  EXPECT_EQ(number("img:width()"), 100);
  EXPECT_EQ(number("img:height()"), 60);

  Target target;
  // Drawn at its own size, the image covers 200..299 by 100..159, so x 300 is already outside it.
  ASSERT_EQ(run("img:draw(200, 100)"), "");
  EXPECT_PIXEL(202, 102, kRed);
  EXPECT_PIXEL(297, 102, kGreen);
  EXPECT_PIXEL(202, 157, kBlue);
  EXPECT_PIXEL(297, 157, (RGBA{255, 255, 255, 128}));
  EXPECT_PIXEL(300, 102, kBlack);
  // The texture stays bound after draw.
  EXPECT_EQ(GLuint(glInt(GL_TEXTURE_BINDING_2D)), object<tavoImage>("img").getTextureReference().getTextureId());

  // drawScale takes x, y, width and height, covering 400..449 by 300..419.
  ASSERT_EQ(run("img:drawScale(400, 300, 50, 120)"), "");
  EXPECT_PIXEL(401, 303, kRed);
  EXPECT_PIXEL(448, 303, kGreen);
  EXPECT_PIXEL(401, 416, kBlue);
  EXPECT_PIXEL(450, 303, kBlack);
  EXPECT_PIXEL(401, 420, kBlack);

  EXPECT_NE(run("img:draw(1)").find("number expected, got no value"), std::string::npos);
  EXPECT_NE(run("img:load()").find("string expected, got no value"), std::string::npos);

  // A file the toolkit cannot read: nothing given back, the image left empty.
  CaptureFd err(2);
  EXPECT_EQ(number("select('#', img:load('no/such/picture.png'))"), 0);
  err.text();
  EXPECT_EQ(number("img:width()"), 0);
  // Drawing an image with nothing loaded raises no script error.
  ASSERT_EQ(run("img:draw(0, 0) img:drawScale(0, 0, 5, 5)"), "");
}

TEST_F(Immediate, ImageDrawLeavesTheClientArraysAsItFoundThem) {
  Target target;
  ASSERT_EQ(run("img = tavoImage() img:load('" + quadsPath() + "')"), "");
  {
    // Inside this scope ArraysLeftOn is active. The draw calls must leave the client arrays
    // exactly as ArrayState recorded them, and the pixels show that the image's own data was
    // drawn.
    ArraysLeftOn leftOn;
    const ArrayState before = ArrayState::now();
    ASSERT_EQ(run("img:draw(10, 10) img:drawScale(10, 100, 100, 60)"), "");
    ArrayState::now().expectEqual(before);
    // Neither the decoy nor the black colours were drawn from.
    EXPECT_PIXEL(12, 12, kRed);
    EXPECT_PIXEL(12, 102, kRed);
    // A far pixel staying black shows the draws put nothing outside the image's area.
    EXPECT_PIXEL(750, 550, kBlack);
  }
  // And from a clean state nothing is left switched on.
  const ArrayState before = ArrayState::now();
  ASSERT_EQ(run("img:draw(10, 10)"), "");
  ArrayState::now().expectEqual(before);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

TEST_F(Immediate, ImageReleasePrintsItsAddress) {
  ASSERT_EQ(run("img = tavoImage() img:load('" + quadsPath() + "')"), "");
  // The address is read while the object still exists, so the release line can be matched against
  // it.
  const std::string addr = address("img");
  CaptureFd out(1);
  ASSERT_EQ(run("img = nil"), "");
  // Collecting the only reference runs the finalizer, which prints the release line and frees the
  // texture.
  collect();
  EXPECT_EQ(out.text(), "deleted image (" + addr + ")\n");
  EXPECT_EQ(ofTexture::liveObjects(), texturesBefore);
}

TEST_F(Immediate, LineArgumentsAndHalfWidth) {
  // The first argument must be a tavoImage. g is userdata of another class and is rejected by its
  // type.
  EXPECT_NE(run("tavoLine()").find("tavoImage expected, got no value"), std::string::npos);
  EXPECT_NE(run("tavoLine(g)").find("tavoImage expected, got userdata"), std::string::npos);
  EXPECT_NE(run("tavoLine(3, 2)").find("tavoImage expected, got number"), std::string::npos);
  ASSERT_EQ(run("img = tavoImage()"), "");
  struct Case {
    const char* args;
    float halfWidth;
  };
  // The half width defaults to 4 and is truncated toward zero (2.5 gives 2, -2.7 gives -2). A
  // numeric string is converted, a non-numeric one gives the default, and negative values are
  // kept.
  const Case cases[] = {{"", 4.f}, {", 2.5", 2.f}, {", 'wide'", 4.f}, {", '3'", 3.f}, {", -2.7", -2.f}, {", 10", 10.f}};
  for (const Case& c : cases) {
    ASSERT_EQ(run(std::string("line = tavoLine(img") + c.args + ")"), "") << c.args;
    EXPECT_EQ(object<tavoLine>("line").halfWidth, c.halfWidth) << c.args;
  }
  EXPECT_NE(run("line:drawLine(1, 2, 3)").find("number expected, got no value"), std::string::npos);
}

TEST_F(Immediate, LineStripVertices) {
  ASSERT_EQ(run("img = tavoImage()"), "");
  tavoLine* line = nullptr;
  ASSERT_EQ(run("line = tavoLine(img)"), "");
  // The C++ object is reached directly, so each case can set the half width and read the arrays
  // that the draw fills.
  line = &object<tavoLine>("line");

  struct Case {
    float halfWidth;
    float ends[4];
    float strip[16];
  };
  // The strip is eight vertices, two for each of four points: start - D, start, end and end + D.
  // Here D is the unit direction times the half width, and each point emits P - Q then P + Q with
  // Q = (-D.y, D.x). In the first case D = (4, 0) and Q = (0, 4), so the first vertex is (10 - 4,
  // 20 - 4) = (6, 16).
  const Case cases[] = {
      // Horizontal, half-width 4: x 6..34, y 16..24.
      {4, {10, 20, 30, 20}, {6, 16, 6, 24, 10, 16, 10, 24, 30, 16, 30, 24, 34, 16, 34, 24}},
      // Straight down: "across" points to -x.
      {2, {0, 0, 0, 10}, {2, -2, -2, -2, 2, 0, -2, 0, 2, 10, -2, 10, 2, 12, -2, 12}},
      // A 3-4-5 diagonal: unit (0.6, 0.8), D = (3, 4), Q = (-4, 3).
      {5, {0, 0, 30, 40}, {1, -7, -7, -1, 4, -3, -4, 3, 34, 37, 26, 43, 37, 41, 29, 47}},
      // No length: everything on the point.
      {4, {7, 9, 7, 9}, {7, 9, 7, 9, 7, 9, 7, 9, 7, 9, 7, 9, 7, 9, 7, 9}},
  };
  for (const Case& c : cases) {
    line->halfWidth = c.halfWidth;
    ASSERT_EQ(run("line:drawLine(" + std::to_string(c.ends[0]) + ", " + std::to_string(c.ends[1]) + ", " +
                  std::to_string(c.ends[2]) + ", " + std::to_string(c.ends[3]) + ")"),
              "");
    // The ends are stored exactly as given.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(line->ends[i], c.ends[i]);
    for (int i = 0; i < 16; ++i)
      EXPECT_NEAR(line->stripVertices[i], c.strip[i], 1e-5) << "case hw " << c.halfWidth << " value " << i;
  }
  // The texture coordinates are the same for every line. The caps run from u 0 and u 1 to 0.5, so
  // the whole body between the ends samples the image's middle column. v is 1 on the P - Q side
  // and 0 on the P + Q side.
  const float tex[16] = {0, 1, 0, 0, 0.5f, 1, 0.5f, 0, 0.5f, 1, 0.5f, 0, 1, 1, 1, 0};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(line->texCoords[i], tex[i]);
}

TEST_F(Immediate, LineDrawsItsImageAndLeavesTheArraysAsFound) {
  tavotest::TempDir dir;
  // A solid image makes every texel green, so the drawn area shows the line's coverage whatever
  // coordinates are sampled.
  writeSolidPng(dir.file("green.png"), kGreen);
  Target target;
  ASSERT_EQ(run("img = tavoImage() img:load('" + dir.file("green.png") + "') line = tavoLine(img)"), "");
  {
    ArraysLeftOn leftOn;
    const ArrayState before = ArrayState::now();
    ASSERT_EQ(run("line:drawLine(10, 20, 30, 20)"), "");
    ArrayState::now().expectEqual(before);
  }
  // 8 pixels thick, reaching 4 beyond each end, in the image's colour.
  EXPECT_PIXEL(6, 16, kGreen);
  EXPECT_PIXEL(33, 23, kGreen);
  EXPECT_PIXEL(20, 20, kGreen);
  // These four pixels sit just outside the strip's 6..33 by 16..23 coverage.
  EXPECT_PIXEL(5, 20, kBlack);
  EXPECT_PIXEL(34, 20, kBlack);
  EXPECT_PIXEL(20, 15, kBlack);
  EXPECT_PIXEL(20, 24, kBlack);
  EXPECT_PIXEL(750, 550, kBlack);
  // The texture is unbound again and texturing is as it was.
  EXPECT_EQ(glInt(GL_TEXTURE_BINDING_2D), 0);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

TEST_F(Immediate, LineKeepsItsImageAlive) {
  tavotest::TempDir dir;
  writeSolidPng(dir.file("green.png"), kGreen);
  // The image is held only by a local inside the do block. The global holds just its printed form,
  // so afterwards the line is the only thing referring to the image.
  ASSERT_EQ(run("do local img = tavoImage() img:load('" + dir.file("green.png") +
                "') imgAddr = tostring(img) line = tavoLine(img, 2) end"),
            "");
  {
    CaptureFd out(1);
    collect();
    // Nothing printed means the image survived collection.
    EXPECT_EQ(out.text(), "");  // the script dropped the image, the line did not
  }
  Target target;
  ASSERT_EQ(run("line:drawLine(100, 100, 200, 100)"), "");
  EXPECT_PIXEL(150, 100, kGreen);

  const std::string lineAddr = address("line");
  lua_getglobal(L, "imgAddr");
  std::string imgAddr = lua_tostring(L, -1);
  lua_pop(L, 1);
  // Extracts the address the same way address() does, because the image is no longer reachable
  // through a global.
  imgAddr = imgAddr.substr(imgAddr.find('(') + 1, imgAddr.find(')') - imgAddr.find('(') - 1);
  CaptureFd out(1);
  ASSERT_EQ(run("line = nil"), "");
  collect();
  // Dropping the line lets go of both objects in one collect() call: the line's release line comes
  // first, then the image's.
  EXPECT_EQ(out.text(), "deleted line (" + lineAddr + ")\ndeleted image (" + imgAddr + ")\n");
}
