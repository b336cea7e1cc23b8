// Word wrap as a plain function: lines and offsets for a table of texts with a
// fake measure (ten units a byte, so every boundary is exact), then texts
// measured with a real font.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Headless.h"
#include "render/TextWrap.h"
#include "toolkit/ofMain.h"

namespace {

float tenPerByte(std::string_view s) { return 10.f * float(s.size()); }

struct Line {
  std::string text;
  float offset;
  bool operator==(const Line& o) const { return text == o.text && offset == o.offset; }
};

void PrintTo(const Line& l, std::ostream* os) { *os << "{\"" << l.text << "\", " << l.offset << "}"; }

std::vector<Line> wrapped(const std::string& text, float wrap, float lineHeight, float* last = nullptr,
                          const TextMeasure& measure = tenPerByte) {
  std::vector<WrappedLine> lines;
  const float offset = wrapText(text, wrap, lineHeight, measure, lines);
  if (last) *last = offset;
  std::vector<Line> out;
  for (const auto& l : lines) {
    EXPECT_LE(l.start + l.length, text.size());
    out.push_back({text.substr(l.start, l.length), l.offset});
  }
  return out;
}

}  // namespace

TEST(TextWrap, LinesAndOffsets) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::string text;
    float wrap, lineHeight;
    std::vector<Line> lines;
  };
  const Case cases[] = {
      {"empty", "", 100, 20, {{"", 0}}},
      {"all fit", "aaa bbb", 71, 20, {{"aaa bbb", 0}}},
      {"equal width does not fit", "aaa bbb", 70, 20, {{"aaa", 0}, {"bbb", 20}}},
      {"two spaces: one stays", "aaa  bbb", 50, 20, {{"aaa ", 0}, {"bbb", 20}}},
      {"line height 20.5", "aa bb cc dd", 30, 20.5f, {{"aa", 0}, {"bb", 20}, {"cc", 40}, {"dd", 60}}},
      {"line height -20", "aa bb cc", 30, -20, {{"aa", 0}, {"bb", -20}, {"cc", -40}}},
      {"line height 0.7 never adds up", "aa bb cc", 30, 0.7f, {{"aa", 0}, {"bb", 0}, {"cc", 0}}},
      {"wrap 0", "aa bb cc", 0, 20, {{"aa bb cc", 0}}},
      {"wrap negative", "aa bb cc", -5, 20, {{"aa bb cc", 0}}},
      {"wrap NaN", "aa bb cc", nan, 20, {{"aa bb cc", 0}}},
      {"zero byte is a byte", std::string("aa\0bb cc", 8), 60, 20, {{std::string("aa\0bb", 5), 0}, {"cc", 20}}},
      {"newline is no break", "aa\nbb cc", 60, 20, {{"aa\nbb", 0}, {"cc", 20}}},
      {"tab is no break", "aa\tbb cc", 60, 20, {{"aa\tbb", 0}, {"cc", 20}}},
      {"space first never ends a line", " aa bb", 40, 20, {{" aa", 0}, {"bb", 20}}},
      {"trailing space", "aa bb ", 100, 20, {{"aa bb ", 0}}},
      {"long word first", "abcdefgh ij kl", 50, 20, {{"abcdefgh", 0}, {"ij", 20}, {"kl", 40}}},
      {"long word in the middle", "ab cdefghij kl", 50, 20, {{"ab", 0}, {"cdefghij", 20}, {"kl", 40}}},
      {"long word last", "ab cdefghij", 50, 20, {{"ab", 0}, {"cdefghij", 20}}},
      {"long word alone", "abcdefghij", 50, 20, {{"abcdefghij", 0}}},
      {"long words in a row", "abcdefgh ijklmnop", 50, 20, {{"abcdefgh", 0}, {"ijklmnop", 20}}},
      {"long word, then two spaces", "abcdefgh  ij", 50, 20, {{"abcdefgh", 0}, {" ij", 20}}},
      {"nothing fits", "a b c", 5, 10, {{"a", 0}, {"b", 10}, {"c", 20}}},
  };
  for (const Case& c : cases) {
    float last = -1;
    EXPECT_EQ(wrapped(c.text, c.wrap, c.lineHeight, &last), c.lines) << c.what;
    EXPECT_EQ(last, c.lines.back().offset) << c.what;
  }
}

TEST(TextWrap, EachCandidateIsMeasuredWholeFromTheLineStart) {
  std::vector<std::string> measured;
  auto recording = [&](std::string_view s) {
    measured.emplace_back(s);
    return tenPerByte(s);
  };
  EXPECT_EQ(wrapped("aa bb cc", 50, 20, nullptr, recording),
            (std::vector<Line>{{"aa", 0}, {"bb", 20}, {"cc", 40}}));
  EXPECT_EQ(measured, (std::vector<std::string>{"aa", "aa bb", "bb", "bb cc", "cc"}));
}

TEST(TextWrap, HugeLineHeightsSaturate) {
  float last = 0;
  const auto lines = wrapped("aa bb cc", 30, 3e9f, &last);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].offset, 2147483647.f);
  EXPECT_EQ(last, 2147483647.f);
  EXPECT_EQ(wrapped("aa bb", 30, std::numeric_limits<float>::quiet_NaN())[1].offset, 0.f);
}

// With a real font: the lines put back together are the text; every line but
// a lone over-long word is narrower than the column, and would not be with
// the next line's first word added.
TEST(TextWrap, RealFontLinesFillTheColumn) {
  tavotest::Headless::instance();
  ofSetDataPathRoot(tavotest::exampleDataPath());
  ofTrueTypeFont font;
  ASSERT_TRUE(font.loadFont("fonts/DejaVuSans.ttf", 24));
  const TextMeasure measure = [&](std::string_view s) { return font.stringWidth(s); };
  const std::string text =
      "The quick brown fox jumps over the lazy dog while Pneumonoultramicroscopicsilicovolcanoconiosis "
      "waits, AV AV AV, and a very long line of words keeps going until it wraps several times.";
  for (float wrap : {90.f, 200.f, 333.5f, font.stringWidth("The quick brown")}) {
    SCOPED_TRACE("wrap " + std::to_string(wrap));
    const auto lines = wrapped(text, wrap, 30, nullptr, measure);
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      joined += (i ? " " : "") + lines[i].text;
      EXPECT_EQ(lines[i].offset, float(30 * i));
      const bool oneWord = lines[i].text.find(' ') == std::string::npos;
      if (!oneWord) {
        EXPECT_LT(measure(lines[i].text), wrap) << lines[i].text;
      }
      if (i + 1 < lines.size()) {
        const std::string next = lines[i + 1].text.substr(0, lines[i + 1].text.find(' '));
        EXPECT_GE(measure(lines[i].text + " " + next), wrap) << lines[i].text << " + " << next;
      }
    }
    EXPECT_EQ(joined, text);
    EXPECT_GT(lines.size(), 2u);
  }
  // A column exactly as wide as the first three words holds only two of them.
  const auto lines = wrapped(text, font.stringWidth("The quick brown"), 30, nullptr, measure);
  EXPECT_EQ(lines[0].text, "The quick");
}
