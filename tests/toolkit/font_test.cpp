// The toolkit's TrueType font: metrics against FreeType's own, the glyph
// texture, measuring, load failures, and text drawn into a frame buffer and
// read back.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "FreeTypeReference.h"
#include "Headless.h"
#include "toolkit/ofMain.h"

using tavotest::CaptureFd;
using tavotest::FreeTypeReference;
using tavotest::glInt;
using tavotest::Headless;
using tavotest::RefGlyph;
using tavotest::RGBA;

namespace {

// Shared set-up for the font tests. It provides the headless GL context, the example data folder
// as data root and white colour. It also counts live textures so TearDown can show that no test
// leaks one.
class Font : public ::testing::Test {
 protected:
  void SetUp() override {
    Headless::instance();
    ofSetDataPathRoot(tavotest::exampleDataPath());
    texturesBefore = ofTexture::liveObjects();
    glUseProgram(0);
    ofSetupScreen();
    ofSetColor(255, 255, 255);
    // Drains errors left by earlier tests, so that TearDown's check sees only this test's errors.
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  void TearDown() override {
    ofSetColor(255, 255, 255);
    // Blending is switched off again, so the next test starts from the same state.
    ofEnableBlendMode(OF_BLENDMODE_DISABLED);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(ofTexture::liveObjects(), texturesBefore);
  }
  int texturesBefore = 0;
};

// A w x h block of the frame buffer, rows from the top.
struct Block {
  int x, y, w, h;
  std::vector<uint8_t> px;
  Block(int x_, int y_, int w_, int h_) : x(x_), y(y_), w(w_), h(h_) {
    px = Headless::instance().readPixels(x, y, w, h);
  }
  RGBA at(int wx, int wy) const {
    // Offsets count from the block's corner, four bytes a pixel. For a block at (10, 20) that is
    // five wide, pixel (12, 21) starts at ((21-20)*5 + (12-10))*4 = 28.
    const std::size_t i = (std::size_t(wy - y) * std::size_t(w) + std::size_t(wx - x)) * 4;
    return {px[i], px[i + 1], px[i + 2], px[i + 3]};
  }
};

// Checks that the glyph drawn with its pen at (penX, penY) in colour c over
// black shows the reference coverage, and that one pixel around it is empty.
void expectGlyphAt(const RefGlyph& g, int penX, int penY, RGBA c, const std::string& what) {
  // The bitmap's left edge is the pen plus the left bearing. Its top is the pen minus the top
  // bearing, because rows grow downward.
  const int left = penX + g.left, top = penY - g.top;
  // One pixel bigger on every side, so the empty frame round the glyph can be read too.
  Block b(left - 1, top - 1, g.width + 2, g.rows + 2);
  int wrong = 0;
  for (int row = -1; row <= g.rows; ++row) {
    for (int col = -1; col <= g.width; ++col) {
      const int cov = g.at(col, row);
      // Over black, coverage scales each channel: red 200 at coverage 128 gives 200*128/255 = 100.
      const RGBA want{uint8_t(c.r * cov / 255), uint8_t(c.g * cov / 255), uint8_t(c.b * cov / 255), 255};
      const RGBA got = b.at(left + col, top + row);
      // Every mismatch is counted, but only the first five are reported, so one bad glyph does not
      // flood the log.
      if (!tavotest::same(got, want) && ++wrong <= 5)
        ADD_FAILURE() << what << " at glyph pixel " << col << "," << row << ": " << tavotest::str(got) << " want "
                      << tavotest::str(want);
    }
  }
  EXPECT_EQ(wrong, 0) << what;
}

}  // namespace

TEST_F(Font, MetricsOfAll95CharactersMatchFreeType) {
  // The third argument of loadFont chooses antialiasing; it is left at its default here.
  for (int size : {12, 24}) {
    SCOPED_TRACE("size " + std::to_string(size));
    FreeTypeReference ref(tavotest::sansPath(), size);
    ofTrueTypeFont font;
    ASSERT_TRUE(font.loadFont("fonts/DejaVuSans.ttf", size));
    EXPECT_TRUE(font.isLoaded());
    EXPECT_TRUE(font.isAntiAliased());
    EXPECT_FALSE(font.hasFullCharacterSet());
    EXPECT_EQ(font.getSize(), size);
    // Line height is 1.43 times the size: 17.16 at 12 and 34.32 at 24.
    EXPECT_FLOAT_EQ(font.getLineHeight(), float(size) * 1.43f);
    // The font keeps the absolute data path of the file, not the relative name it was given.
    EXPECT_EQ(font.getFileName(), ofToDataPath("fonts/DejaVuSans.ttf", true));
    EXPECT_EQ(font.getFileName().front(), '/');
    ASSERT_EQ(font.getNumCharacters(), 95);
    ASSERT_EQ(font.getCharProps().size(), 95u);
    // Codes 33 to 127 fill the 95 slots, each at index code-33. The character field holds that
    // slot index, not the code.
    for (int code = 33; code <= 127; ++code) {
      const charProps& p = font.getCharProps()[std::size_t(code - 33)];
      const RefGlyph g = ref.glyph(code);
      SCOPED_TRACE("code " + std::to_string(code));
      EXPECT_EQ(p.character, code - 33);
      EXPECT_EQ(p.width, g.width);
      EXPECT_EQ(p.topExtent, g.rows);
      EXPECT_EQ(p.height, g.top);
      EXPECT_EQ(p.leftExtent, g.left);
      EXPECT_EQ(p.setWidth, g.advance);
      EXPECT_EQ(p.tW, float(g.width));
      EXPECT_EQ(p.tH, float(g.rows));
      EXPECT_EQ(p.x1, float(g.left));
      EXPECT_EQ(p.x2, float(g.left + g.width));
      EXPECT_EQ(p.y1, float(-g.top));
      EXPECT_EQ(p.y2, float(g.rows - g.top));
    }
  }
  // The version 35 interpreter is the one in use: its "A" at 24 is 21 wide.
  ofTrueTypeFont font;
  ASSERT_TRUE(font.loadFont("fonts/DejaVuSans.ttf", 24));
  EXPECT_EQ(font.getCharProps()['A' - 33].width, 21);
}

TEST_F(Font, GlyphsSitApartInTheirTexture) {
  for (bool antiAliased : {true, false}) {
    SCOPED_TRACE(antiAliased ? "antialiased" : "one bit");
    ofTrueTypeFont font;
    // The third argument selects one-bit or antialiased glyphs. The reference glyph below is asked
    // for in the same mode.
    ASSERT_TRUE(font.loadFont("fonts/DejaVuSans.ttf", 17, antiAliased));
    FreeTypeReference ref(tavotest::sansPath(), 17);
    const ofTexture& tex = font.getFontTexture();
    ASSERT_TRUE(tex.isAllocated());
    const int W = int(tex.getTextureData().tex_w), H = int(tex.getTextureData().tex_h);
    EXPECT_LE(W, glInt(GL_MAX_TEXTURE_SIZE));
    // Luminance-alpha texels take two bytes each: luminance first, alpha second.
    std::vector<uint8_t> texels(std::size_t(W) * std::size_t(H) * 2);
    glBindTexture(GL_TEXTURE_2D, tex.getTextureId());
    // Rows are read back unpadded, which matches the W*2 stride the lambdas below assume.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    auto alpha = [&](int x, int y) { return texels[(std::size_t(y) * std::size_t(W) + std::size_t(x)) * 2 + 1]; };
    auto luminance = [&](int x, int y) { return texels[(std::size_t(y) * std::size_t(W) + std::size_t(x)) * 2]; };

    int glyphs = 0;
    for (int code = 33; code <= 127; ++code) {
      const charProps& p = font.getCharProps()[std::size_t(code - 33)];
      if (p.width == 0) continue;
      ++glyphs;
      // Texture coordinates times the texture size give the glyph's texel rectangle. It must come
      // out exactly the size of its bitmap.
      const int left = int(std::lround(p.t1 * float(W))), top = int(std::lround(p.v1 * float(H)));
      ASSERT_EQ(int(std::lround(p.t2 * float(W))) - left, p.width) << code;
      ASSERT_EQ(int(std::lround(p.v2 * float(H))) - top, p.topExtent) << code;
      // No glyph starts nearer than one texel from an edge, which leaves room for its empty border
      // inside the texture.
      ASSERT_GE(left, 1);
      ASSERT_GE(top, 1);
      ASSERT_LE(left + p.width + 1, W);
      ASSERT_LE(top + p.topExtent + 1, H);
      const RefGlyph g = ref.glyph(code, antiAliased);
      for (int y = -1; y <= p.topExtent; ++y)
        for (int x = -1; x <= p.width; ++x) {
          // The glyph itself, and an empty texel all round it.
          ASSERT_EQ(alpha(left + x, top + y), g.at(x, y)) << "code " << code << " at " << x << "," << y;
          // Luminance is full everywhere, border included, so only alpha carries the glyph's
          // shape.
          ASSERT_EQ(luminance(left + x, top + y), 255);
        }
    }
    // None of the 95 codes is skipped. Code 127 counts too, through its missing-glyph symbol.
    EXPECT_EQ(glyphs, 95);
  }
}

TEST_F(Font, MeasuringFollowsTheLayout) {
  const int size = 24;
  ofTrueTypeFont font;
  ASSERT_TRUE(font.loadFont("fonts/DejaVuSans.ttf", size));
  FreeTypeReference ref(tavotest::sansPath(), size);
  const RefGlyph A = ref.glyph('A'), V = ref.glyph('V'), p = ref.glyph('p');
  const float lineHeight = float(size) * 1.43f;

  // The box spans the glyphs' bitmaps; the pen moves by whole-pixel advances.
  EXPECT_EQ(font.stringWidth("A"), float(A.width));
  EXPECT_EQ(font.stringHeight("A"), float(A.rows));
  // The box starts at A's left bearing. The pen then moves A.advance, and the box ends at V's
  // right edge. So the width is A.advance + V.left + V.width - A.left.
  EXPECT_EQ(font.stringWidth("AV"), float(A.advance + V.left + V.width - A.left));
  const ofRectangle box = font.getStringBoundingBox("AV", 10, 50);
  EXPECT_EQ(box.x, float(10 + A.left));
  // The box top is the pen line less the taller of the two top bearings.
  EXPECT_EQ(box.y, float(50 - std::max(A.top, V.top)));

  // Texts that measure as another does ("" measures 0).
  struct Case {
    std::string text, like;
  };
  const Case cases[] = {
      {"", ""},
      {"    ", ""},
      {"\n\n", ""},
      {std::string("A\0V", 3), "AV"},  // a zero byte is skipped like other control bytes
      {"\x80\xff\xc3\xa9", ""},      // bytes 128 to 255 draw nothing
      {"A\xc3\xa9V", "AV"},            // and do not move the pen
      {"A\x01\tV", "AV"},              // nor do bytes 1 to 31 but the newline
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text of " + std::to_string(c.text.size()) + " bytes");
    EXPECT_EQ(font.stringWidth(c.text), c.like.empty() ? 0.f : font.stringWidth(c.like));
    EXPECT_EQ(font.stringHeight(c.text), c.like.empty() ? 0.f : font.stringHeight(c.like));
  }
  // 127 is in the set: the font has no glyph for it and shows its missing-glyph symbol.
  EXPECT_EQ(font.stringWidth("\x7f"), float(ref.glyph(0x7f).width));
  EXPECT_GT(font.stringWidth("\x7f"), 0);

  // A space moves the pen by the bitmap width of "p" and adds no box.
  EXPECT_EQ(font.stringWidth("A A") - font.stringWidth("AA"), float(p.width));
  EXPECT_EQ(font.stringWidth(" A"), font.stringWidth("A"));
  // A leading space adds no box of its own. So the box begins at the space's advance plus A's left
  // bearing.
  EXPECT_EQ(font.getStringBoundingBox(" A", 0, 0).x, float(p.width + A.left));
  // A newline starts a line one line height further down.
  EXPECT_FLOAT_EQ(font.stringHeight("A\nA"), font.stringHeight("A") + lineHeight);
  EXPECT_FLOAT_EQ(font.stringHeight("A\n\nA"), font.stringHeight("A") + 2 * lineHeight);
  // The shorter second line leaves the width at that of the first line.
  EXPECT_EQ(font.stringWidth("AV\nA"), font.stringWidth("AV"));
}

TEST_F(Font, TheFullCharacterSetReachesCode255) {
  ofTrueTypeFont font;
  // The fourth argument asks for the full character set.
  ASSERT_TRUE(font.loadFont("fonts/DejaVuSans.ttf", 16, true, true));
  // Codes 33 to 255 make 223 characters.
  EXPECT_EQ(font.getNumCharacters(), 223);
  FreeTypeReference ref(tavotest::sansPath(), 16);
  EXPECT_EQ(font.stringWidth("\xe9"), float(ref.glyph(0xe9).width));  // Latin-1 e acute
}

TEST_F(Font, AnUnloadedFontLogsAndMeasuresNothing) {
  ofTrueTypeFont font;
  // Standard error is captured so the exact log lines can be compared.
  CaptureFd err(2);
  EXPECT_EQ(font.stringWidth("AV"), 0);
  EXPECT_EQ(font.stringHeight("AV"), 0);
  std::vector<float> points, tex;
  EXPECT_EQ(font.getStringTriangles("AV", 0, 0, points, tex), 0);
  font.drawString("AV", 10, 10);
  // stringWidth and stringHeight each log once, through getStringBoundingBox. getStringTriangles
  // returns 0 without a line, and drawString logs its own line.
  EXPECT_EQ(err.text(),
            "[ error ] ofTrueTypeFont::getStringBoundingBox - font not allocated\n"
            "[ error ] ofTrueTypeFont::getStringBoundingBox - font not allocated\n"
            "[ error ] ofTrueTypeFont::drawString - font not allocated\n");
}

TEST_F(Font, FailedLoadsAreLoggedAndLeaveNothingBehind) {
  tavotest::TempDir dir;
  dir.write("not-a-font.ttf", "just some text, not a font");
  struct Case {
    std::string path;
    int size;
    std::string line;
  };
  const std::string missing = dir.file("missing.ttf"), notFont = dir.file("not-a-font.ttf");
  const std::string sans = ofToDataPath("fonts/DejaVuSans.ttf", true);
  // The largest texture side this context allows. It sets the two too-big cases below.
  GLint maxSize = glInt(GL_MAX_TEXTURE_SIZE);
  auto tooBig = [&](int size) {
    const std::string max = std::to_string(maxSize);
    return "ofTrueTypeFont::loadFont - " + sans + " at size " + std::to_string(size) +
           ": the glyphs do not fit a texture of " + max + " x " + max;
  };
  const Case cases[] = {
      {missing, 24, "ofTrueTypeFont::loadFont - INVALID FILENAME: " + missing + ": FT_Error = 1"},
      {notFont, 24, "ofTrueTypeFont::loadFont - unknown freetype: " + notFont + ": FT_Error = 2"},
      // Beyond what FreeType scales to; the size reaches it whole, not wrapped.
      {sans, INT_MAX, "ofTrueTypeFont::loadFont - Error with FT_Set_Char_Size 2147483647: FT_Error = 23"},
      {sans, 100000, "ofTrueTypeFont::loadFont - Error with FT_Set_Char_Size 100000: FT_Error = 23"},
      // Glyphs that cannot share one texture.
      {sans, maxSize / 4, tooBig(maxSize / 4)},  // each glyph fits; all of them do not
      {sans, maxSize, tooBig(maxSize)},          // a glyph does not fit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ofTrueTypeFont font;
    // A good font is loaded first, so the failed load must also drop what that font held.
    ASSERT_TRUE(font.loadFont("fonts/DejaVuSans.ttf", 12));
    CaptureFd err(2);
    EXPECT_FALSE(font.loadFont(c.path, c.size));
    EXPECT_EQ(err.text(), "[ error ] " + c.line + "\n");
    EXPECT_FALSE(font.isLoaded());
    EXPECT_TRUE(font.getCharProps().empty());
    EXPECT_FALSE(font.getFontTexture().isAllocated());
    // The earlier font's texture is freed as well, not only the new one left unmade.
    EXPECT_EQ(ofTexture::liveObjects(), texturesBefore);
  }
}

TEST_F(Font, ReloadingKeepsOneTexture) {
  {
    ofTrueTypeFont font;
    ASSERT_TRUE(font.loadFont("fonts/DejaVuSans.ttf", 20));
    // Loading adds one texture. Loading again into the same font replaces it rather than adding a
    // second.
    EXPECT_EQ(ofTexture::liveObjects(), texturesBefore + 1);
    ASSERT_TRUE(font.loadFont(tavotest::monoPath(), 30, false));
    EXPECT_EQ(ofTexture::liveObjects(), texturesBefore + 1);
  }
  // Destroying the font frees its texture.
  EXPECT_EQ(ofTexture::liveObjects(), texturesBefore);
}

TEST_F(Font, GlyphsLandAtThePenWithTheirCoverage) {
  const int size = 24;
  FreeTypeReference ref(tavotest::sansPath(), size);
  ofTrueTypeFont font;
  ASSERT_TRUE(font.loadFont("fonts/DejaVuSans.ttf", size));
  const RGBA colours[] = {{255, 255, 255, 255}, {200, 120, 40, 255}};
  for (const RGBA& c : colours) {
    SCOPED_TRACE(tavotest::str(c));
    tavotest::FrameTarget target;
    ofSetColor(c.r, c.g, c.b);
    font.drawString("Ag W", 100, 200);
    const RefGlyph A = ref.glyph('A'), g = ref.glyph('g'), W = ref.glyph('W'), p = ref.glyph('p');
    expectGlyphAt(A, 100, 200, c, "A");
    // The pen moves by whole advances, so g starts A.advance to the right of A.
    expectGlyphAt(g, 100 + A.advance, 200, c, "g");
    // The space moves the pen by p's bitmap width, as the measuring test found.
    expectGlyphAt(W, 100 + A.advance + g.advance + p.width, 200, c, "W after the space");
    // Full coverage shows the colour itself.
    int full = 0;
    for (int row = 0; row < A.rows; ++row)
      for (int col = 0; col < A.width; ++col)
        if (A.at(col, row) == 255) {
          ++full;
          EXPECT_PIXEL(100 + A.left + col, 200 - A.top + row, c);
        }
    // More than 20 fully covered pixels, so an empty glyph cannot pass the colour check.
    EXPECT_GT(full, 20);
  }
}

TEST_F(Font, OneBitGlyphsHaveOnlyEmptyAndFullPixels) {
  const int size = 20;
  FreeTypeReference ref(tavotest::monoPath(), size);
  ofTrueTypeFont font;
  ASSERT_TRUE(font.loadFont(tavotest::monoPath(), size, false));
  EXPECT_FALSE(font.isAntiAliased());
  tavotest::FrameTarget target;
  const RGBA c{40, 220, 90, 255};
  ofSetColor(c.r, c.g, c.b);
  font.drawString("Q&@", 50, 100);
  // A 120 by 60 block round the text, which is drawn with its pen at (50, 100).
  Block b(40, 60, 120, 60);
  int full = 0, other = 0;
  for (int y = 60; y < 120; ++y)
    for (int x = 40; x < 160; ++x) {
      const RGBA got = b.at(x, y);
      // Tolerance 0: a one-bit glyph may show only the exact colour or black, with nothing blended
      // between.
      if (tavotest::same(got, c, 0))
        ++full;
      else if (!tavotest::same(got, {0, 0, 0, 255}, 0))
        ++other;
    }
  EXPECT_GT(full, 100);
  EXPECT_EQ(other, 0);
  expectGlyphAt(ref.glyph('Q', false), 50, 100, c, "Q");
}

TEST_F(Font, SkippedBytesDrawWhatTheTextWithoutThemDraws) {
  ofTrueTypeFont font;
  ASSERT_TRUE(font.loadFont("fonts/DejaVuSans.ttf", 24));
  auto drawn = [&](const std::string& text) {
    tavotest::FrameTarget target;
    // The same fractional position for every text, so only the bytes can make the pixels differ.
    font.drawString(text, 20.5f, 60.25f);
    return Headless::instance().readPixels(0, 0, 200, 100);
  };
  const auto plain = drawn("AB");
  // This shows that "AB" draws something, which gives meaning to the equality checks below.
  EXPECT_NE(plain, drawn(""));
  EXPECT_EQ(drawn("A\200B"), plain);
  EXPECT_EQ(drawn("\xc3\xa9" "A\x01\x1f" "B\xff"), plain);
  EXPECT_EQ(drawn(std::string("A\0B", 3)), plain);
}

TEST_F(Font, DrawingPutsTheBlendStateBack) {
  ofTrueTypeFont font;
  ASSERT_TRUE(font.loadFont("fonts/DejaVuSans.ttf", 24));
  struct Case {
    bool enabled;
    GLenum srcRgb, dstRgb, srcAlpha, dstAlpha;
  };
  const Case cases[] = {
      {false, GL_ONE, GL_ZERO, GL_ONE, GL_ZERO},
      {true, GL_DST_COLOR, GL_ZERO, GL_ZERO, GL_ONE},
      {true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_SRC_ALPHA},
      {false, GL_SRC_ALPHA, GL_ONE, GL_SRC_ALPHA, GL_ONE},
  };
  tavotest::FrameTarget target;
  for (const Case& c : cases) {
    if (c.enabled)
      glEnable(GL_BLEND);
    else
      glDisable(GL_BLEND);
    glBlendFuncSeparate(c.srcRgb, c.dstRgb, c.srcAlpha, c.dstAlpha);
    // Recorded before drawing, because drawing must leave texturing as it found it.
    const GLboolean texturing = glIsEnabled(GL_TEXTURE_2D);
    font.drawString("Blend", 10, 40);
    // Each case sets different blend state, so drawing must restore exactly what it found rather
    // than a fixed default.
    EXPECT_EQ(bool(glIsEnabled(GL_BLEND)), c.enabled);
    EXPECT_EQ(GLenum(glInt(GL_BLEND_SRC_RGB)), c.srcRgb);
    EXPECT_EQ(GLenum(glInt(GL_BLEND_DST_RGB)), c.dstRgb);
    EXPECT_EQ(GLenum(glInt(GL_BLEND_SRC_ALPHA)), c.srcAlpha);
    EXPECT_EQ(GLenum(glInt(GL_BLEND_DST_ALPHA)), c.dstAlpha);
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), texturing);
    // No texture is left bound after drawing.
    EXPECT_EQ(glInt(GL_TEXTURE_BINDING_2D), 0);
  }
  glDisable(GL_BLEND);
  // Blending off with the usual alpha factors, for the tests that follow.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}
