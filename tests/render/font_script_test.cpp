// The text classes as scripts use them: tavoFont (load, draw with and without
// wrapping, measure) and tavoFontInfo (per-character metrics and kerning
// against FreeType's own values, its output lines, failures and codes outside
// its tables).
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FreeTypeReference.h"
#include "Headless.h"
#include "LuaChunk.h"
#include "ScriptGlobal.h"
#include "Watchdog.h"
#include "render/tavoFont.h"
#include "render/tavoFontInfo.h"
#include "render/tavoGraphics.h"
#include "script/MainThread.h"
#include "script/ScriptBinding.h"
#include "toolkit/ofMain.h"

using tavotest::CaptureFd;
using tavotest::FreeTypeReference;
using tavotest::Headless;

namespace {

class FontScript : public ::testing::Test {
 protected:
  void SetUp() override {
    // Called only for its side effect, ahead of every GL call below: the headless window and its
    // context come from here.
    Headless::instance();
    // Relative paths such as 'fonts/DejaVuSans.ttf' resolve against the example data from here on.
    ofSetDataPathRoot(tavotest::exampleDataPath());
    // Taken after the headless window exists, so only the textures a test makes count against it.
    texturesBefore = ofTexture::liveObjects();
    // Shader, screen matrices and colour are reset so pixel comparisons do not depend on what an
    // earlier test left behind.
    glUseProgram(0);
    ofSetupScreen();
    ofSetColor(255, 255, 255);
    L = luaL_newstate();
    luaL_openlibs(L);
    // The state is recorded as the main thread before any class is registered on it.
    rememberMainThread(L);
    ScriptBinding<tavoFont>::Register(L);
    ScriptBinding<tavoFontInfo>::Register(L);
    ScriptBinding<tavoGraphics>::Register(L);
  }
  void TearDown() override {
    // Closing the state first finalizes every script object still alive, so their textures are
    // released before the count is compared.
    lua_close(L);
    EXPECT_EQ(ofTexture::liveObjects(), texturesBefore);
    // Colour goes back to white for the next test, whatever a script set.
    ofSetColor(255, 255, 255);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }

  // Runs a chunk; "" or the error text.
  std::string run(const std::string& code) { return tavotest::runChunk(L, code); }
  // The value of an expression; NaN when it fails (the error is reported).
  double number(const std::string& expr) { return tavotest::chunkNumber(L, expr); }
  // Reference to the C++ object behind a script global, so a test can read its state directly
  // instead of through the bindings.
  template <typename T>
  T& object(const char* global) {
    return *tavotest::scriptGlobal<T>(L, global);
  }
  void collect() {
    // Three full cycles before counts or output are checked, so script objects left unreferenced
    // have had their finalizers run.
    for (int i = 0; i < 3; ++i) lua_gc(L, LUA_GCCOLLECT, 0);
  }

  // Created in SetUp and closed in TearDown; every run() and number() call uses it.
  lua_State* L = nullptr;
  // Live ofTexture count after SetUp; a loaded tavoFont adds exactly one, so tests expect
  // texturesBefore + 1 while one font is held.
  int texturesBefore = 0;
};

// The top-left 400 x 300 of the frame as RGBA bytes, four per pixel; drawing tests compare these
// whole, byte for byte.
std::vector<uint8_t> screen() { return Headless::instance().readPixels(0, 0, 400, 300); }

}  // namespace

// (Their places in the class lists and their member tables are checked in
// registry_test.) Created unloaded and collected without a word.
TEST_F(FontScript, AFontPrintsItsClassNameAndGoesWithoutAWord) {
  CaptureFd out(1);
  // The pattern needs tostring to begin with "tavoFont (" (the parenthesis escaped for Lua); both
  // construction forms are tried, and the object is dropped unloaded.
  EXPECT_EQ(run("local f = tavoFont() assert(tostring(f):find('^tavoFont %(')) f = tavoFont.new() f = nil"), "");
  collect();
  // Nothing may reach standard output, neither on creation nor when collect() finalizes the
  // unloaded font.
  EXPECT_EQ(out.text(), "");
}

TEST_F(FontScript, LoadReadsItsArguments) {
  struct Case {
    const char* call;
    bool loaded, antiAliased;
    int size;
  };
  // Size is truncated (24.9 loads 24) and a numeric string converts; only the boolean false turns
  // anti-aliasing off, while 0, nil and 'no' leave it on; the path ends at the embedded zero byte,
  // so the last case still names DejaVuSans.ttf.
  const Case cases[] = {
      {"f:load('fonts/DejaVuSans.ttf', 24)", true, true, 24},
      {"f:load('fonts/DejaVuSans.ttf', 24.9)", true, true, 24},
      {"f:load('fonts/DejaVuSans.ttf', '18')", true, true, 18},
      {"f:load('fonts/DejaVuSans.ttf', 20, false)", true, false, 20},
      {"f:load('fonts/DejaVuSans.ttf', 20, true)", true, true, 20},
      {"f:load('fonts/DejaVuSans.ttf', 20, 0)", true, true, 20},  // 0 is not a boolean
      {"f:load('fonts/DejaVuSans.ttf', 20, nil)", true, true, 20},
      {"f:load('fonts/DejaVuSans.ttf', 20, 'no')", true, true, 20},
      {"f:load('fonts/DejaVuSans.ttf\\0trailing', 16)", true, true, 16},
  };
  // One object is loaded over and over, so each case also shows a load replacing the font before
  // it.
  ASSERT_EQ(run("f = tavoFont()"), "");
  for (const Case& c : cases) {
    ASSERT_EQ(run(c.call), "") << c.call;
    const tavoFont& f = object<tavoFont>("f");
    EXPECT_EQ(f.isLoaded(), c.loaded) << c.call;
    EXPECT_EQ(f.isAntiAliased(), c.antiAliased) << c.call;
    EXPECT_EQ(f.getSize(), c.size) << c.call;
    EXPECT_EQ(f.getFileName(), ofToDataPath("fonts/DejaVuSans.ttf", true)) << c.call;
    // Still one texture more than at the start: the previous font's texture does not outlive a
    // reload.
    EXPECT_EQ(ofTexture::liveObjects(), texturesBefore + 1) << c.call;
  }
  // A missing path and a missing size are script errors raised by the argument checks.
  EXPECT_NE(run("f:load()").find("string expected, got no value"), std::string::npos);
  EXPECT_NE(run("f:load('fonts/DejaVuSans.ttf')").find("number expected, got no value"), std::string::npos);
  EXPECT_TRUE(object<tavoFont>("f").isLoaded());  // the argument error came before anything was done

  // A file that is not there: logged, the script not told, the old font gone.
  CaptureFd err(2);
  // A missing file raises no script error; the failure shows only on standard error, with the
  // absolute data path.
  EXPECT_EQ(run("f:load('fonts/none.ttf', 24)"), "");
  EXPECT_NE(err.text().find("INVALID FILENAME: " + ofToDataPath("fonts/none.ttf", true)), std::string::npos);
  // The font loaded before is unloaded and its texture gone, leaving the count at its start value.
  EXPECT_FALSE(object<tavoFont>("f").isLoaded());
  EXPECT_EQ(ofTexture::liveObjects(), texturesBefore);
}

TEST_F(FontScript, MeasuringFromScripts) {
  ASSERT_EQ(run("f = tavoFont() f:load('fonts/DejaVuSans.ttf', 24)"), "");
  const tavoFont& f = object<tavoFont>("f");
  // Empty text measures 0 in both directions.
  EXPECT_EQ(number("f:getWidth('')"), 0);
  EXPECT_EQ(number("f:getHeight('')"), 0);
  // The bound methods return exactly the C++ measures, kerning included in "AV".
  EXPECT_EQ(number("f:getWidth('AV AV')"), f.stringWidth("AV AV"));
  EXPECT_EQ(number("f:getHeight('Ag\\nA')"), double(f.stringHeight("Ag\nA")));
  EXPECT_EQ(number("f:getWidth('AV\\0AVAVAV')"), f.stringWidth("AV"));  // up to the zero byte
  // A number argument is measured as its string form, "12".
  EXPECT_EQ(number("f:getWidth(12)"), f.stringWidth("12"));
  EXPECT_NE(run("f:getWidth()").find("string expected, got no value"), std::string::npos);
}

TEST_F(FontScript, HeightOfWrappedText) {
  ASSERT_EQ(run("f = tavoFont() f:load('fonts/DejaVuSans.ttf', 24)"), "");
  const tavoFont& f = object<tavoFont>("f");
  // Columns that hold exactly one or two of the words "AV".
  const float one = f.stringWidth("AV") + 1, two = f.stringWidth("AV AV") + 1;
  // std::to_string writes six decimals, carrying the widths into Lua well within the one-pixel
  // margin.
  ASSERT_EQ(run("one, two = " + std::to_string(one) + ", " + std::to_string(two)), "");
  struct Case {
    const char* call;
    double want;
  };
  // With y at 100 each extra line adds the line height: three words in "one" give 100 + 2 * 20 =
  // 140; '30' gives 160; 20.5 is used as 20, so four lines give 100 + 3 * 20 = 160; -20 gives 100
  // - 40 = 60; a non-numeric height falls back to 20; text cut at the zero byte leaves two lines,
  // 120. A column of 0, -1, a non-number or none turns wrapping off and gives stringHeight of the
  // whole text.
  const Case cases[] = {
      {"f:getHeightWrap('AV AV AV', 0, 100, one, 20)", 140},
      {"f:getHeightWrap('AV AV AV', 0, 100, one)", 140},  // line height 20 by default
      {"f:getHeightWrap('AV AV AV', 0, 100, one, 'tall')", 140},
      {"f:getHeightWrap('AV AV AV', 0, 100, one, '30')", 160},
      {"f:getHeightWrap('AV AV AV AV', 0, 100, one, 20.5)", 160},
      {"f:getHeightWrap('AV AV AV', 0, 100, one, -20)", 60},
      {"f:getHeightWrap('AV AV AV', 0, 100, two, 20)", 120},
      {"f:getHeightWrap('AV AV', 0, 100, two, 20)", 100},  // one line: y itself
      {"f:getHeightWrap('', 0, 100, two, 20)", 100},
      {"f:getHeightWrap('AV AV\\0AV AV', 0, 100, one, 20)", 120},
      {"f:getHeightWrap('', 0, 100)", 0},
      {"f:getHeightWrap('AV AV AV', 0, 100, 0, 20)", f.stringHeight("AV AV AV")},
      {"f:getHeightWrap('AV AV AV', 0, 100, -1, 20)", f.stringHeight("AV AV AV")},
      {"f:getHeightWrap('AV AV AV', 0, 100, 'wide', 20)", f.stringHeight("AV AV AV")},
      {"f:getHeightWrap('A\\nA', 0, 100)", f.stringHeight("A\nA")},
  };
  // Compared as floats, the precision the measures in want are computed in.
  for (const Case& c : cases) EXPECT_FLOAT_EQ(float(number(c.call)), float(c.want)) << c.call;
  // x may not be nil, and y may not be missing; both are argument errors.
  EXPECT_NE(run("f:getHeightWrap('AV', nil, 100)").find("number expected, got nil"), std::string::npos);
  EXPECT_NE(run("f:getHeightWrap('AV', 0)").find("number expected, got no value"), std::string::npos);
}

TEST_F(FontScript, WrappedTextIsDrawnLineByLine) {
  ASSERT_EQ(run("f = tavoFont() f:load('fonts/DejaVuSans.ttf', 24) g = tavoGraphics()"), "");
  tavoFont& f = object<tavoFont>("f");
  const float one = f.stringWidth("AV") + 1;
  ASSERT_EQ(run("one = " + std::to_string(one)), "");
  struct Case {
    std::string call;
    std::vector<std::pair<std::string, float>> lines;  // drawn at (30, 40 + offset)
  };
  // The expected lines follow getHeightWrap's rules: a height of 20.5 steps by 20; a line that
  // need not break keeps both spaces of "AV  AV"; a word wider than its column goes whole on its
  // own line; width 0 leaves the newline to drawString; text ends at the zero byte; empty text
  // draws nothing; the default height is 20.
  const Case cases[] = {
      {"f:draw('AV AV AV', 30, 40, one, 20.5)", {{"AV", 0}, {"AV", 20}, {"AV", 40}}},
      {"f:draw('AV  AV', 30, 40, one + 1000, 20)", {{"AV  AV", 0}}},
      {"f:draw('AVAVAV AV', 30, 40, one, 30)", {{"AVAVAV", 0}, {"AV", 30}}},  // the long word whole
      {"f:draw('AV\\nAV AV', 30, 40, 0, 99)", {{"AV\nAV AV", 0}}},             // no wrapping, toolkit newline
      {"f:draw('AV AV\\0 AV', 30, 40, one)", {{"AV", 0}, {"AV", 20}}},
      {"f:draw('', 30, 40, one)", {}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> want, got;
    {
      tavotest::FrameTarget target;
      // The expected picture: each line drawn with drawString at its offset, inside a target of
      // its own.
      for (const auto& [text, offset] : c.lines) f.drawString(text, 30, 40 + offset);
      want = screen();
    }
    {
      tavotest::FrameTarget target;
      // Then the script's single call into a fresh target; the two readbacks must match byte for
      // byte.
      ASSERT_EQ(run(c.call), "") << c.call;
      got = screen();
    }
    EXPECT_TRUE(got == want) << c.call;
  }

  // In the current colour.
  tavotest::FrameTarget target;
  // Red set through tavoGraphics must reach the font's drawing.
  ASSERT_EQ(run("g:setColor(255, 0, 0) f:draw('III', 30, 40)"), "");
  const auto px = screen();
  int red = 0, other = 0;
  for (std::size_t i = 0; i < px.size(); i += 4) {
    // Black is background; every lit pixel must have red with green and blue zero, edges included,
    // or it counts as other.
    if (px[i] == 0 && px[i + 1] == 0 && px[i + 2] == 0) continue;
    (px[i] > 0 && px[i + 1] == 0 && px[i + 2] == 0) ? ++red : ++other;
  }
  EXPECT_GT(red, 30);
  EXPECT_EQ(other, 0);
  // draw with x but no y is an argument error.
  EXPECT_NE(run("f:draw('AV', 1)").find("number expected, got no value"), std::string::npos);
}

TEST_F(FontScript, AnUnloadedFontDrawsNothingAndMeasuresZero) {
  ASSERT_EQ(run("f = tavoFont()"), "");
  tavotest::FrameTarget target;
  const auto empty = screen();
  CaptureFd err(2);
  EXPECT_EQ(number("f:getWidth('AV')"), 0);
  EXPECT_EQ(number("f:getHeight('AV')"), 0);
  // With a column, the wrapped height of a font that measures nothing is y itself; without one it
  // is stringHeight, 0.
  EXPECT_EQ(number("f:getHeightWrap('AV AV AV', 0, 100, 10, 20)"), 100);
  EXPECT_EQ(number("f:getHeightWrap('AV AV AV', 0, 100)"), 0);
  // Drawing raises no script error and changes no pixel.
  EXPECT_EQ(run("f:draw('AV AV AV', 30, 40, 10, 20)"), "");
  // The log is read once all five calls are made; in the bounding-box count below, 2 is getWidth
  // and getHeight, then 1 for the wrapped getHeightWrap, 1 for the unwrapped one and 1 for draw's
  // layout.
  const std::string log = err.text();
  EXPECT_TRUE(screen() == empty);
  // Every candidate measures 0, so the whole text goes to one drawing call.
  auto count = [&](const std::string& what) { return int(tavotest::occurrences(log, what)); };
  EXPECT_EQ(count("ofTrueTypeFont::drawString - font not allocated"), 1);
  // One line for each measuring call: a wrapped layout is one.
  EXPECT_EQ(count("ofTrueTypeFont::getStringBoundingBox - font not allocated"), 2 + 1 + 1 + 1);
}

// A size that cannot be drawn is refused with one line by both loaders, and
// leaves no font: not above 0 (NaN and fractions below 1 truncate to 0), or
// with glyphs larger than the largest texture (tavoFontInfo makes none, but
// holds to the bound the drawn font has), or beyond what FreeType scales to.
TEST_F(FontScript, SizesThatCannotBeDrawnAreRefused) {
  // Absolute path, as the loaders print it in their lines.
  const std::string sans = ofToDataPath("fonts/DejaVuSans.ttf", true);
  auto notAbove0 = [&](const std::string& size) {
    return "ofTrueTypeFont::loadFont - " + sans + ": size " + size + " is not above 0";
  };
  // The bound in the too-big line is the context's largest texture side, read at run time.
  const std::string side = std::to_string(ofGetGLMaxTextureSize());
  const std::string tooBig = "ofTrueTypeFont::loadFont - " + sans + " at size 20000: the glyphs do not fit a texture of " +
                             side + " x " + side;
  struct Case {
    const char* size;
    std::string line;
    bool afterKerningFlag;  // tavoFontInfo logs the face's kerning flag first
  };
  // Each size is Lua source: 0/0 is NaN and -1/0 is minus infinity, which the line shows as
  // -2147483648, the lowest 32-bit int; 20000 passes the size check but not the texture bound; 1e9
  // goes on to FT_Set_Char_Size, which returns the error.
  const Case cases[] = {
      {"0", notAbove0("0"), false},
      {"-5", notAbove0("-5"), false},
      {"0/0", notAbove0("0"), false},
      {"0.9", notAbove0("0"), false},
      {"-1/0", notAbove0("-2147483648"), false},
      {"20000", tooBig, true},
      {"1e9", "ofTrueTypeFont::loadFont - Error with FT_Set_Char_Size 1000000000: FT_Error = 23", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Each case starts from a loaded 12-point font, so the refusal is seen to drop a font already
    // there.
    ASSERT_EQ(run("f = tavoFont() f:load('fonts/DejaVuSans.ttf', 12)"), "");
    {
      CaptureFd err(2);
      ASSERT_EQ(run(std::string("f:load('fonts/DejaVuSans.ttf', ") + c.size + ")"), "");
      // Exactly one line, and nothing else, on standard error.
      EXPECT_EQ(err.text(), "[ error ] " + c.line + "\n");
    }
    EXPECT_FALSE(object<tavoFont>("f").isLoaded());
    EXPECT_EQ(ofTexture::liveObjects(), texturesBefore);

    CaptureFd out(1);
    CaptureFd err(2);
    // tavoFontInfo with the same size prints "loading font" before refusing; only the 20000 case
    // gets as far as logging the kerning flag.
    ASSERT_EQ(run(std::string("info = tavoFontInfo('fonts/DejaVuSans.ttf', ") + c.size + ")"), "");
    EXPECT_EQ(err.text(), std::string(c.afterKerningFlag ? "[ error ] FT_HAS_KERNING ? 64\n" : "") + "[ error ] " +
                              c.line + "\n");
    EXPECT_EQ(out.text(), "loading font\n");
    const tavoFontInfo& info = object<tavoFontInfo>("info");
    EXPECT_FALSE(info.isLoaded());
    EXPECT_FALSE(info.kerningTable);
    // A refused info object keeps no kerning table and no metrics.
    EXPECT_TRUE(info.getCharProps().empty());
  }
  // The smallest size there is loads.
  ASSERT_EQ(run("f:load('fonts/DejaVuSans.ttf', 1)"), "");
  EXPECT_TRUE(object<tavoFont>("f").isLoaded());
  collect();
}

// Fonts are read from regular files only, checked without waiting: a named
// pipe (which would hold open() until a writer came) or a folder is refused
// with a line by both loaders.
TEST_F(FontScript, APathThatIsNoRegularFileIsRefusedAtOnce) {
  tavotest::TempDir dir;
  const std::string pipe = dir.file("pipe.ttf"), folder = dir.file("folder.ttf");
  // A named pipe and a folder, both ending in .ttf, in a temporary folder.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  for (const std::string& path : {pipe, folder}) {
    for (const std::string& call : {"f = tavoFont() f:load('" + path + "', 18)", "info = tavoFontInfo('" + path + "', 18)"}) {
      SCOPED_TRACE(call);
      CaptureFd out(1);
      CaptureFd err(2);
      // Set up before the call; finish() returning true is read as the load having blocked on the
      // pipe.
      tavotest::PipeRescue rescue(pipe);
      ASSERT_EQ(run(call), "");
      EXPECT_FALSE(rescue.finish()) << "the load waited for a writer";
      // The line names the path as given, not a data path.
      EXPECT_EQ(err.text(), "[ error ] ofTrueTypeFont::loadFont - " + path + ": not a regular file\n");
    }
    // After both calls on a path, neither object holds a font.
    EXPECT_FALSE(object<tavoFont>("f").isLoaded());
    EXPECT_FALSE(object<tavoFontInfo>("info").kerningTable);
  }
  collect();
}

TEST_F(FontScript, FontTexturesGoWithTheirObjects) {
  // a is loaded twice and the second load, at 30 without anti-aliasing, replaces the first, so a
  // and b hold two textures between them, not three.
  ASSERT_EQ(run("a = tavoFont() a:load('fonts/DejaVuSans.ttf', 24) a:load('fonts/DejaVuSans.ttf', 30, false)"), "");
  ASSERT_EQ(run("b = tavoFont() b:load('" + tavotest::monoPath() + "', 12)"), "");
  EXPECT_EQ(ofTexture::liveObjects(), texturesBefore + 2);
  ASSERT_EQ(run("a, b = nil, nil"), "");
  collect();
  // Dropping both globals and collecting frees both textures.
  EXPECT_EQ(ofTexture::liveObjects(), texturesBefore);
}

// tavoFontInfo

namespace {

// The lines a load writes for a font: "loading font" and one per non-zero
// kerning entry, in the loader's order.
std::string expectedOutput(const FreeTypeReference& ref) {
  // Lines are expected for codes 33 to 127 on both sides, the first code in the outer loop, each
  // naming glyph indices rather than codes and giving x then y.
  std::string out = "loading font\n";
  for (int i = 33; i <= 127; ++i)
    for (int j = 33; j <= 127; ++j) {
      const FT_Vector k = ref.kerning(i, j);
      // Only pairs with a non-zero x are printed; a pair with x 0 gets no line whatever its y.
      if (k.x != 0)
        out += "kerning " + std::to_string(ref.glyphIndex(i)) + ", " + std::to_string(ref.glyphIndex(j)) + " : " +
               std::to_string(k.x) + ", " + std::to_string(k.y) + "\n";
    }
  return out;
}

}  // namespace

TEST_F(FontScript, FontInfoMetricsMatchFreeType) {
  // Each size is passed with .7 added, which must be truncated: getSize reports 11 and 24.
  for (int size : {11, 24}) {
    SCOPED_TRACE("size " + std::to_string(size));
    FreeTypeReference ref(tavotest::sansPath(), size);
    CaptureFd out(1);
    CaptureFd err(2);
    ASSERT_EQ(run("info = tavoFontInfo('fonts/DejaVuSans.ttf', " + std::to_string(size) + ".7)"), "");
    // The kerning flag goes to standard error at every load of this face.
    EXPECT_EQ(err.text(), "[ error ] FT_HAS_KERNING ? 64\n");
    EXPECT_EQ(out.text(), expectedOutput(ref));

    tavoFontInfo& info = object<tavoFontInfo>("info");
    EXPECT_TRUE(info.isLoaded());
    EXPECT_TRUE(info.isAntiAliased());
    EXPECT_FALSE(info.hasFullCharacterSet());
    EXPECT_EQ(info.getSize(), size);
    // Line height is 1.43 times the size, 34.32 at 24.
    EXPECT_FLOAT_EQ(info.getLineHeight(), float(size) * 1.43f);
    // 95 codes: 33 to 127 inclusive.
    EXPECT_EQ(info.getNumCharacters(), 95);
    EXPECT_EQ(info.getFileName(), ofToDataPath("fonts/DejaVuSans.ttf", true));
    // Metrics only: no texture is made.
    EXPECT_FALSE(info.getFontTexture().isAllocated());

    for (int code = 33; code <= 127; ++code) {
      const tavotest::RefGlyph g = ref.glyph(code);
      const std::string c = std::to_string(code);
      EXPECT_EQ(number("info:getWidth(" + c + ")"), g.width) << code;
      EXPECT_EQ(number("info:getLeft(" + c + ")"), g.left) << code;
      // charProps are stored from code 33 up; the fields hold FreeType's top, rows and advance,
      // with y2 = rows - top and every texture coordinate zero.
      const charProps& p = info.getCharProps()[std::size_t(code - 33)];
      EXPECT_EQ(p.height, g.top) << code;
      EXPECT_EQ(p.topExtent, g.rows) << code;
      EXPECT_EQ(p.setWidth, g.advance) << code;
      EXPECT_EQ(p.y2, float(g.rows - g.top)) << code;
      EXPECT_EQ(p.t1 + p.t2 + p.v1 + p.v2, 0.f);
    }
    // Every ordered pair, from scripts, at i + j * 95.
    int wrong = 0;
    // The object stays on the stack; each pass pushes getKerning, the object as self and the two
    // codes, calls for one result and pops it.
    lua_getglobal(L, "info");
    for (int i = 33; i <= 127; ++i)
      for (int j = 33; j <= 127; ++j) {
        const long want = ref.kerning(i, j).x;
        // The first code varies fastest: A (65) then V (86) sits at 32 + 53 * 95 = 5067.
        if (info.kerningTable[std::size_t((i - 33) + (j - 33) * 95)] != want) ++wrong;
        lua_getfield(L, -1, "getKerning");
        lua_pushvalue(L, -2);
        lua_pushnumber(L, i);
        lua_pushnumber(L, j);
        lua_call(L, 3, 1);
        if (lua_tonumber(L, -1) != double(want)) ++wrong;
        lua_pop(L, 1);
      }
    // Pops the object, leaving the stack as it was.
    lua_pop(L, 1);
    EXPECT_EQ(wrong, 0);
  }
  // The pair the loader's lines name, and the other order.
  FreeTypeReference ref(tavotest::sansPath(), 24);
  {
    CaptureFd out(1);
    CaptureFd err(2);
    ASSERT_EQ(run("info = tavoFontInfo('fonts/DejaVuSans.ttf', 24)"), "");
    // At 24 points the loader's line for A then V reads -128, 0, in glyph indices.
    EXPECT_NE(out.text().find("kerning " + std::to_string(ref.glyphIndex('A')) + ", " +
                              std::to_string(ref.glyphIndex('V')) + " : -128, 0\n"),
              std::string::npos);
  }
  EXPECT_EQ(number("info:getKerning(65, 86)"), -128);
  // The reverse order is its own entry, read from the reference rather than taken as equal.
  EXPECT_EQ(number("info:getKerning(86, 65)"), double(ref.kerning('V', 'A').x));
  // The ink's width, not the advance drawing uses.
  EXPECT_EQ(number("info:getWidth(65)"), 21);
  EXPECT_EQ(object<tavoFontInfo>("info").getCharProps()['A' - 33].setWidth, 22);
}

TEST_F(FontScript, FontInfoOfAFontWithoutKerning) {
  CaptureFd out(1);
  CaptureFd err(2);
  // The mono face reports no kerning.
  ASSERT_EQ(run("info = tavoFontInfo('" + tavotest::monoPath() + "', 24)"), "");
  EXPECT_EQ(err.text(), "[ error ] FT_HAS_KERNING ? 0\n");
  EXPECT_EQ(out.text(), "loading font\n");
  const tavoFontInfo& info = object<tavoFontInfo>("info");
  // Even so the table is allocated, all 95 * 95 entries zero, so lookups read 0 from it.
  ASSERT_TRUE(info.kerningTable);
  EXPECT_TRUE(std::all_of(info.kerningTable.get(), info.kerningTable.get() + 95 * 95, [](int32_t k) { return k == 0; }));
  EXPECT_EQ(number("info:getKerning(65, 86)"), 0);
  FreeTypeReference ref(tavotest::monoPath(), 24);
  // Width still comes from the face's own glyph, here W.
  EXPECT_EQ(number("info:getWidth(87)"), ref.glyph('W').width);
}

TEST_F(FontScript, FontInfoFailuresAreLoggedAndReadAsZero) {
  tavotest::TempDir dir;
  // A file of text, which FreeType cannot open as a face.
  dir.write("text.ttf", "plain text");
  struct Case {
    std::string path, line;
  };
  // Each line carries the path as given and the error code FreeType returned.
  const Case cases[] = {
      {dir.file("none.ttf"), "ofTrueTypeFont::loadFont - INVALID FILENAME: " + dir.file("none.ttf") + ": FT_Error = 1"},
      {dir.file("text.ttf"), "ofTrueTypeFont::loadFont - unknown freetype: " + dir.file("text.ttf") + ": FT_Error = 2"},
  };
  for (const Case& c : cases) {
    CaptureFd out(1);
    CaptureFd err(2);
    ASSERT_EQ(run("info = tavoFontInfo('" + c.path + "', 24)"), "");
    EXPECT_EQ(err.text(), "[ error ] " + c.line + "\n");
    // "loading font" is printed before either failure.
    EXPECT_EQ(out.text(), "loading font\n");
    const tavoFontInfo& info = object<tavoFontInfo>("info");
    EXPECT_FALSE(info.isLoaded());
    EXPECT_FALSE(info.kerningTable);
    EXPECT_TRUE(info.getCharProps().empty());
    // Every query reads 0, code 20 included, though on a loaded font it would read as 33.
    for (const char* call : {"info:getWidth(65)", "info:getLeft(65)", "info:getKerning(65, 86)", "info:getWidth(20)"})
      EXPECT_EQ(number(call), 0) << call;
  }
  // A size FreeType refuses is a failed load too.
  CaptureFd out(1);
  CaptureFd err(2);
  // 2^40 does not fit an int; the logged size, 2147483647, is the largest 32-bit int.
  ASSERT_EQ(run("info = tavoFontInfo('fonts/DejaVuSans.ttf', 2^40)"), "");
  EXPECT_EQ(err.text(), "[ error ] ofTrueTypeFont::loadFont - Error with FT_Set_Char_Size 2147483647: FT_Error = 23\n");
  EXPECT_FALSE(object<tavoFontInfo>("info").kerningTable);
  EXPECT_EQ(number("info:getKerning(65, 86)"), 0);

  // A missing size or path is an argument error, raised before any loading.
  EXPECT_NE(run("tavoFontInfo('fonts/DejaVuSans.ttf')").find("number expected, got no value"), std::string::npos);
  EXPECT_NE(run("tavoFontInfo()").find("string expected, got no value"), std::string::npos);
}

TEST_F(FontScript, FontInfoCodesOutsideItsTables) {
  {
    CaptureFd out(1);
    CaptureFd err(2);
    ASSERT_EQ(run("info = tavoFontInfo('fonts/DejaVuSans.ttf', 24)"), "");
  }
  FreeTypeReference ref(tavotest::sansPath(), 24);
  // References for the codes the out-of-range cases land on.
  const double w33 = ref.glyph(33).width, l33 = ref.glyph(33).left;
  const double w65 = ref.glyph(65).width, l65 = ref.glyph(65).left;
  const double w127 = ref.glyph(127).width, l127 = ref.glyph(127).left;
  struct Case {
    const char* code;
    double width, left;
  };
  // Below 33 reads 33 (fractions dropped, negatives made 0); past 127 reads 0.
  const Case cases[] = {
      {"32", w33, l33},   {"65.9", w65, l65},  {"-5", w33, l33},   {"127", w127, l127},
      {"128", 0, 0},      {"1e9", 0, 0},       {"0/0", w33, l33},  {"-1e300", w33, l33},
      {"1/0", 0, 0},      {"-1/0", w33, l33},  {"127.99", w127, l127},
  };
  // Codes convert like sizes: NaN, -1e300 and minus infinity read as 33, while infinity and 1e9
  // are past 127; 127.99 truncates to 127.
  for (const Case& c : cases) {
    EXPECT_EQ(number(std::string("info:getWidth(") + c.code + ")"), c.width) << c.code;
    EXPECT_EQ(number(std::string("info:getLeft(") + c.code + ")"), c.left) << c.code;
  }
  // A then V at 24 points, -128 by the loader's line.
  const double av = ref.kerning('A', 'V').x;
  struct Pair {
    const char* args;
    double want;
  };
  // A code outside 33 to 127 on either side reads 0, never another pair.
  const Pair pairs[] = {
      {"65, 86", av},    {"65.9, 86.5", av}, {"128, 33", 0},    {"33, 128", 0},   {"32, 65", 0},
      {"65, 32", 0},     {"-5, 86", 0},      {"1e9, 1e9", 0},   {"-1e9, 65", 0},  {"0/0, 86", 0},
      {"65, 0/0", 0},    {"1/0, 86", 0},     {"127, 127", double(ref.kerning(127, 127).x)},
  };
  // Fractions truncate here too, 65.9 and 86.5 reading as A and V; but unlike widths, a code below
  // 33 on either side gives 0 rather than reading as 33.
  for (const Pair& p : pairs) EXPECT_EQ(number(std::string("info:getKerning(") + p.args + ")"), p.want) << p.args;
  // One code only, or a string code, is an argument error.
  EXPECT_NE(run("info:getKerning(65)").find("number expected, got no value"), std::string::npos);
  EXPECT_NE(run("info:getWidth('x')").find("number expected, got string"), std::string::npos);
}
