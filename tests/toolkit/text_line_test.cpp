// The text field's editing model (code points, caret, composition, paste) and
// its painter (pixels without GL).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/TextLineEdit.h"
#include "toolkit/TextLinePainter.h"

TEST(TextLineEdit, TypingAndEditingKeysWorkPerCodePoint) {
  TextLineEdit e;
  e.insert("h\xc3\xa9llo");  // héllo
  EXPECT_EQ(e.text(), "h\xc3\xa9llo");
  EXPECT_EQ(e.caret(), 5u);
  EXPECT_TRUE(e.left());
  EXPECT_TRUE(e.left());
  EXPECT_TRUE(e.left());
  EXPECT_TRUE(e.backspace());  // the é, both of its bytes
  EXPECT_EQ(e.text(), "hllo");
  EXPECT_EQ(e.caret(), 1u);
  e.insert("\xf0\x9f\x99\x82");  // one code point outside the basic plane
  EXPECT_EQ(e.text(), "h\xf0\x9f\x99\x82llo");
  EXPECT_TRUE(e.deleteForward());
  EXPECT_EQ(e.text(), "h\xf0\x9f\x99\x82lo");
  EXPECT_TRUE(e.home());
  EXPECT_FALSE(e.backspace());
  EXPECT_FALSE(e.left());
  EXPECT_TRUE(e.end());
  EXPECT_FALSE(e.right());
  EXPECT_FALSE(e.deleteForward());
  EXPECT_EQ(e.caret(), 4u);
}

TEST(TextLineEdit, CompositionShowsApartUntilCommittedAndHoldsTheKeys) {
  TextLineEdit e;
  e.setText("ab");
  e.left();
  e.setComposition("\xe3\x81\x8b\xe3\x81\x8b", 9);  // かか, cursor clamped to its end
  EXPECT_TRUE(e.composing());
  EXPECT_EQ(e.compositionCursor(), 2u);
  EXPECT_EQ(e.text(), "ab");
  EXPECT_FALSE(e.backspace());  // the input method's, not the text's
  EXPECT_FALSE(e.left());
  e.clearComposition();
  e.insert("\xe5\xae\xb6");  // committed: 家
  EXPECT_EQ(e.text(), "a\xe5\xae\xb6" "b");
  EXPECT_EQ(e.caret(), 2u);
  e.setComposition("x", -4);
  EXPECT_EQ(e.compositionCursor(), 0u);
  e.setComposition("", 0);
  EXPECT_FALSE(e.composing());
}

TEST(TextLineEdit, PasteTakesOneLineAndTypingDropsControls) {
  struct Case {
    const char* pasted;
    const char* result;
  };
  const Case cases[] = {
      {"first line\nsecond", "first line"},
      {"windows\r\nline", "windows"},
      {"\nnothing before", ""},
      {"tab\there", "tabhere"},
      {"plain", "plain"},
  };
  for (const Case& c : cases) {
    TextLineEdit e;
    e.paste(c.pasted);
    EXPECT_EQ(e.text(), c.result) << c.pasted;
  }
}

// A line over the paste bound is cut before the character that would pass
// it, never inside one; a line within it, or a long second line, is not cut.
TEST(TextLineEdit, ALongPastedLineIsCutAtACharacterWithinTheBound) {
  const std::size_t max = TextLineEdit::kMaxPasteBytes;
  const std::string emoji = "\xf0\x9f\x98\x80", euro = "\xe2\x82\xac", eAcute = "\xc3\xa9";
  struct Case {
    std::string line;
    std::size_t kept;  // bytes of the line pasted
  };
  const Case cases[] = {
      {std::string(max, 'a'), max},
      {std::string(max, 'a') + "\nand a long second line " + std::string(max, 'b'), max},
      {std::string(max + 1, 'a'), max},
      {std::string(max - 1, 'a') + eAcute, max - 1},
      {std::string(max - 2, 'a') + euro, max - 2},
      {std::string(max - 1, 'a') + euro, max - 1},
      {std::string(max - 1, 'a') + emoji, max - 1},
      {std::string(max - 3, 'a') + emoji, max - 3},
      {std::string(max - 4, 'a') + emoji + "z", max},
      {std::string(3 * max, 'a'), max},
  };
  for (const Case& c : cases) {
    TextLineEdit e;
    const bool cut = e.paste(c.line);
    const std::string line = c.line.substr(0, c.line.find('\n'));
    EXPECT_EQ(cut, line.size() > max) << c.kept;
    EXPECT_EQ(e.text(), line.substr(0, c.kept)) << c.kept;  // whole characters only: no U+FFFD
  }
}

TEST(TextLineEdit, BrokenUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string in;
    std::u32string out;
  };
  const Case cases[] = {
      {"\xff", U"\xfffd"},
      {"a\xc3", U"a\xfffd"},                // cut short
      {"\xc0\xaf", U"\xfffd\xfffd"},        // overlong lead
      {"\xe0\x80\xaf", U"\xfffd"},          // overlong three bytes
      {"\xed\xa0\x80", U"\xfffd"},          // a surrogate
      {"\xf4\x90\x80\x80", U"\xfffd"},   // past U+10FFFF
      {std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(TextLineEdit::decode(c.in), c.out);
  // Whatever set, what comes back is valid UTF-8 of the same characters.
  TextLineEdit e;
  e.setText("caf\xc3\xa9 \xf0\x9f\x98\x80");
  EXPECT_EQ(e.text(), "caf\xc3\xa9 \xf0\x9f\x98\x80");
  EXPECT_EQ(e.caret(), 6u);
}

namespace {
struct Pixels {
  std::vector<uint8_t> px;
  int w = 0;
  const uint8_t* at(int x, int y) const { return &px[(std::size_t(y) * w + x) * 4]; }
  int inked(int r, int g, int b) const {  // pixels that are not the given colour
    int n = 0;
    for (std::size_t i = 0; i < px.size(); i += 4)
      if (px[i] != r || px[i + 1] != g || px[i + 2] != b) ++n;
    return n;
  }
};

Pixels paint(TextLinePainter& p, int w, int h, const TextLineLook& look, const std::u32string& text, bool focused,
             std::size_t caret = std::u32string::npos) {
  Pixels out;
  out.w = w;
  p.paint(w, h, 0, 0, w, h, look, text, caret == std::u32string::npos ? text.size() : caret, U"", 0, focused,
          out.px);
  return out;
}
}  // namespace

TEST(TextLinePainter, BackgroundTextAndCaret) {
  TextLinePainter p;
  ASSERT_TRUE(p.fontLoaded());
  TextLineLook look;
  const Pixels empty = paint(p, 200, 40, look, U"", false);
  ASSERT_EQ(empty.px.size(), 200u * 40u * 4u);
  EXPECT_EQ(empty.inked(255, 255, 255), 0);  // all white, opaque
  EXPECT_EQ(empty.at(0, 0)[3], 255);

  const Pixels text = paint(p, 200, 40, look, U"Hello", false);
  EXPECT_GT(text.inked(255, 255, 255), 50);
  EXPECT_EQ(text.at(199, 0)[0], 255);  // no ink past the text

  const Pixels caret = paint(p, 200, 40, look, U"", true);
  EXPECT_GT(caret.inked(255, 255, 255), 20);  // the caret, only when focused
  EXPECT_EQ(caret.inked(255, 255, 255) % 2, 0);  // two columns wide
}

TEST(TextLinePainter, ChannelsAreClampedAndColourIsPremultiplied) {
  TextLinePainter p;
  TextLineLook look;
  look.background[0] = 300;
  look.background[1] = -5;
  look.background[2] = 128;
  look.background[3] = 255;
  EXPECT_EQ(paint(p, 10, 10, look, U"", false).at(5, 5)[0], 255);
  EXPECT_EQ(paint(p, 10, 10, look, U"", false).at(5, 5)[1], 0);
  EXPECT_EQ(paint(p, 10, 10, look, U"", false).at(5, 5)[2], 128);
  look.background[3] = 1000;  // clamped to opaque
  EXPECT_EQ(paint(p, 10, 10, look, U"", false).at(5, 5)[3], 255);
  look.background[0] = 200;
  look.background[3] = 128;  // half transparent: colour times alpha
  const Pixels half = paint(p, 10, 10, look, U"", false);
  EXPECT_NEAR(half.at(5, 5)[0], 100, 1);
  EXPECT_NEAR(half.at(5, 5)[3], 128, 1);
}

TEST(TextLinePainter, LongTextScrollsToKeepTheCaretInViewAndClips) {
  TextLinePainter p;
  TextLineLook look;
  const std::u32string longText(80, U'W');
  paint(p, 120, 40, look, longText, true);
  EXPECT_GT(p.scroll(), p.advanceOf(longText) - 120);
  paint(p, 120, 40, look, longText, true, 0);  // caret home: back to the start
  EXPECT_EQ(p.scroll(), 0);

  // A clip: only that part of the field, the same pixels as the whole.
  Pixels whole = paint(p, 120, 40, look, U"WWW", false);
  std::vector<uint8_t> part;
  p.paint(120, 40, 10, 5, 30, 20, look, U"WWW", 3, U"", 0, false, part);
  ASSERT_EQ(part.size(), 30u * 20u * 4u);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x)
      ASSERT_EQ(part[(std::size_t(y) * 30 + x) * 4], whole.at(x + 10, y + 5)[0]) << x << "," << y;

  std::vector<uint8_t> none;
  p.paint(0, 40, 0, 0, 0, 40, look, U"x", 1, U"", 0, true, none);
  EXPECT_TRUE(none.empty());
}

TEST(TextLinePainter, CompositionIsUnderlinedAtTheCaret) {
  TextLinePainter p;
  TextLineLook look;
  std::vector<uint8_t> plain, composing;
  p.paint(200, 40, 0, 0, 200, 40, look, U"ab", 2, U"", 0, false, plain);
  p.paint(200, 40, 0, 0, 200, 40, look, U"ab", 2, U"cd", 2, false, composing);
  Pixels a{plain, 200}, b{composing, 200};
  EXPECT_GT(b.inked(255, 255, 255), a.inked(255, 255, 255) + 10);
}
