// Word wrap as a plain function: lines and offsets for a table of texts with a
// fake measure (ten units a byte, so every boundary is exact), then texts
// measured with a real font, laid out as the rule measuring every candidate
// whole lays them out.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Headless.h"
#include "render/TextWrap.h"
#include "toolkit/ofTruncate.h"
#include "toolkit/ofMain.h"

namespace {

// Ten units a byte; records what it is given.
class TenPerByte final : public LineMeasure {
 public:
  // Clears the bytes kept for the line, so widths from the next extend count from zero again, and
  // logs "|" so a test can see where each line's measuring began.
  void start() override {
    line.clear();
    pieces.push_back("|");
  }
  // Returns the width of the whole line so far, not just of the piece. For example, start, then
  // "aa" gives 20, then " bb" gives 50.
  float extend(std::string_view more) override {
    line += more;
    pieces.emplace_back(more);
    fed += more.size();
    return 10.f * float(line.size());
  }
  // Bytes given since the last start; its size times ten is the width returned.
  std::string line;
  std::vector<std::string> pieces;  // "|" for each start
  // Total bytes ever given to extend, across all lines. The test bounding re-measuring reads it.
  std::size_t fed = 0;
};

// A wrapped line copied out as its text plus its offset, so whole layouts compare with one
// EXPECT_EQ.
struct Line {
  std::string text;
  float offset;
  // Offsets compare exactly; the cases expect whole-number offsets only.
  bool operator==(const Line& o) const { return text == o.text && offset == o.offset; }
};

// Lets gtest print a failing Line as {"text", offset} instead of raw bytes.
void PrintTo(const Line& l, std::ostream* os) { *os << "{\"" << l.text << "\", " << l.offset << "}"; }

// Runs wrapText with the given measure, or a fresh ten-per-byte one, and turns each start/length
// range back into its substring. The optional last receives the returned offset.
std::vector<Line> wrapped(const std::string& text, float wrap, float lineHeight, float* last = nullptr,
                          LineMeasure* measure = nullptr) {
  TenPerByte ten;
  std::vector<WrappedLine> lines;
  const float offset = wrapText(text, wrap, lineHeight, measure ? *measure : ten, lines);
  if (last) *last = offset;
  std::vector<Line> out;
  for (const auto& l : lines) {
    // Checked before substr, so a range running past the text is reported rather than silently
    // clamped.
    EXPECT_LE(l.start + l.length, text.size());
    out.push_back({text.substr(l.start, l.length), l.offset});
  }
  return out;
}

}  // namespace

// Traces with ten units a byte. "aaa bbb" measures 70, so a wrap of 70 breaks it while 71 does
// not: a candidate must be strictly narrower. With "aaa  bbb" at 50, "aaa " (40) fits and "aaa
// bbb" (80) does not, so the break keeps one space and skips one. Line heights go through
// truncation after each line, so 20.5 steps 0, 20, 40, 60 and 0.7 stays at 0.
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
    // Starts at -1, which no case expects, so the next check sees the value wrapText returned.
    float last = -1;
    EXPECT_EQ(wrapped(c.text, c.wrap, c.lineHeight, &last), c.lines) << c.what;
    // The returned offset is the last line's offset, not one line height past it.
    EXPECT_EQ(last, c.lines.back().offset) << c.what;
  }
}

// Each candidate goes on from the one before; only the word that opens a new
// line is measured again, so no byte is measured more than twice.
TEST(TextWrap, EachCandidateGoesOnFromTheLastOne) {
  TenPerByte ten;
  // "aa bb" is exactly 50, which does not fit a 50 column, so each word gets its own line.
  EXPECT_EQ(wrapped("aa bb cc", 50, 20, nullptr, &ten), (std::vector<Line>{{"aa", 0}, {"bb", 20}, {"cc", 40}}));
  // Each "|" is a start. The word that failed on one line ("bb", then "cc") is fed again after the
  // start, and nothing else is fed twice.
  EXPECT_EQ(ten.pieces, (std::vector<std::string>{"|", "aa", " bb", "|", "bb", " cc", "|", "cc"}));

  std::string words;
  // 2000 copies of "word " make 10000 bytes.
  for (int i = 0; i < 2000; ++i) words += "word ";
  // From one line for the whole text down to one word per line.
  for (float wrap : {1e9f, 300.f, 45.f, 5.f}) {
    TenPerByte counted;
    wrapped(words, wrap, 20, nullptr, &counted);
    // At most twice the bytes, however often the text breaks.
    EXPECT_LE(counted.fed, 2 * words.size()) << wrap;
  }
}

// One line height of 3e9 pushes the offset past the int range; the truncation stops it at the int
// maximum and it stays there. A NaN height gives 0.
TEST(TextWrap, HugeLineHeightsSaturate) {
  float last = 0;
  const auto lines = wrapped("aa bb cc", 30, 3e9f, &last);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].offset, 2147483647.f);
  EXPECT_EQ(last, 2147483647.f);
  EXPECT_EQ(wrapped("aa bb", 30, std::numeric_limits<float>::quiet_NaN())[1].offset, 0.f);
}

// The rule as first written, measuring every candidate whole from its line's
// first byte: what the lines must stay.
float referenceWrap(std::string_view text, float wrapWidth, float lineHeight, const ofTrueTypeFont& font,
                    std::vector<WrappedLine>& lines) {
  // Starts empty, because the caller's vector is filled from scratch.
  lines.clear();
  const std::size_t end = text.size();
  // Written as a negated comparison so zero, negative and NaN widths all take the single-line
  // path.
  if (!(wrapWidth > 0.f)) {
    lines.push_back({0, end, 0.f});
    return 0.f;
  }
  // lineStart is the first byte of the current line, breakAt is where the last fitting candidate
  // ended (the break to use), and search is the position whose following space is looked for next.
  std::size_t lineStart = 0, breakAt = 0, search = 0;
  float offset = 0.f;
  // Records the line from lineStart to stop, then advances the offset and truncates it to an int.
  // As a result, fractional heights never add up, and huge ones saturate.
  auto emit = [&](std::size_t stop) {
    lines.push_back({lineStart, stop - lineStart, offset});
    offset = float(truncToInt(double(offset + lineHeight)));
  };
  while (breakAt < end) {
    // Searching from search + 1 means a space at the line's first byte never ends a candidate, so
    // " aa" stays together.
    const std::size_t found = text.find(' ', search + 1);
    const std::size_t next = found == std::string_view::npos ? end : found;
    // Strictly less: a candidate exactly as wide as the column does not fit.
    if (font.stringWidth(text.substr(lineStart, next - lineStart)) < wrapWidth) {
      breakAt = search = next;
      continue;
    }
    // Nothing has fit on this line, so its first word alone is too wide. If it runs to the end,
    // the loop leaves it to the final push. Otherwise it becomes a line of its own, and the next
    // line starts after its space.
    if (breakAt == lineStart) {
      if (next >= end) break;
      emit(next);
      lineStart = breakAt = search = next + 1;
      continue;
    }
    // Breaks at the last fitting space and drops that one space. Setting search to next - 1 makes
    // the next find land on next again, so the word that failed is tried first on the new line.
    emit(breakAt);
    lineStart = breakAt = breakAt + 1;
    search = next - 1;
  }
  // The remainder is always pushed, even when empty, so empty text yields one empty line at offset
  // 0.
  lines.push_back({lineStart, end - lineStart, offset});
  return offset;
}

class TextWrapFont : public ::testing::Test {
 protected:
  void SetUp() override {
    // A headless GL context must exist before a font can be loaded.
    tavotest::Headless::instance();
    ofSetDataPathRoot(tavotest::exampleDataPath());
    // An ASSERT here ends the test before any case uses an unloaded font.
    ASSERT_TRUE(font.loadFont("fonts/DejaVuSans.ttf", 24));
  }

  // Lays the text out both ways and expects the same lines and last offset.
  void expectAsReference(const std::string& text, float wrap, float lineHeight, const std::string& what) {
    std::vector<WrappedLine> want, got;
    const float wantLast = referenceWrap(text, wrap, lineHeight, font, want);
    FontLineMeasure measure(font);
    const float gotLast = wrapText(text, wrap, lineHeight, measure, got);
    EXPECT_EQ(gotLast, wantLast) << what;
    // ASSERT so that unequal counts stop before indexing want past its end.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].start, want[i].start) << what << ", line " << i;
      EXPECT_EQ(got[i].length, want[i].length) << what << ", line " << i;
      EXPECT_EQ(got[i].offset, want[i].offset) << what << ", line " << i;
    }
  }

  ofTrueTypeFont font;
};

// A box built up piece by piece is the box of the whole measured at once, to
// the bit, wherever the text is cut: ink left of the pen (j), spaces,
// newlines and skipped bytes included.
TEST_F(TextWrapFont, APieceAddedMeasuresAsTheWhole) {
  const std::string text = "  jaf Wj\n  fj\tyy  \xc3\xa9t\xe9 j ";
  // The cut runs from 0 to size inclusive, so an empty first piece and an empty second piece are
  // both covered.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    ofTrueTypeFont::StringBox box(font, 0, 0);
    box.add(std::string_view(text).substr(0, cut));
    // After only the first piece, the width must equal the prefix measured alone, to the bit.
    EXPECT_EQ(box.width(), font.stringWidth(text.substr(0, cut))) << cut;
    box.add(std::string_view(text).substr(cut));
    EXPECT_EQ(box.width(), font.stringWidth(text)) << cut;
    // The box's x, y and height must match as well, not only the width.
    const ofRectangle whole = font.getStringBoundingBox(text, 0, 0), added = box.rect();
    EXPECT_EQ(added.x, whole.x);
    EXPECT_EQ(added.y, whole.y);
    EXPECT_EQ(added.height, whole.height);
  }
}

TEST_F(TextWrapFont, LayoutsAsEveryCandidateMeasuredWhole) {
  // Column widths are taken from real strings, so cases land exactly on the break boundaries.
  const float av = font.stringWidth("AV"), words = font.stringWidth("The quick brown");
  struct Case {
    const char* what;
    std::string text;
    float wrap, lineHeight;
  };
  const Case cases[] = {
      {"runs of spaces", "The  quick   brown    fox     jumps over  the lazy dog", words, 20},
      {"leading spaces", "   The quick brown fox jumps over the lazy dog", words, 20},
      {"trailing spaces", "The quick brown fox jumps over the lazy dog   ", words, 20},
      {"only spaces", "          ", 10, 20},
      {"a word wider than the column", "AV Pneumonoultramicroscopicsilicovolcanoconiosis AV AV", av * 2.5f, 20},
      {"wider words in a row", "Pneumonoultramicroscopic silicovolcanoconiosis", av, 20},
      {"a wide word then spaces", "Pneumonoultramicroscopic   AV", av, 20},
      {"a newline inside a line", "The quick\nbrown fox jumps\nover the lazy dog", words, 20},
      {"a newline before a break", "The quick brown\nfox jumps", words, 20},
      {"line height 20.5", "AV AV AV AV AV", av + 1, 20.5f},
      {"line height -20", "AV AV AV AV AV", av + 1, -20},
      {"a column exactly as wide", "The quick brown fox", words, 20},
      {"overhanging ink", "fj jf ff jj fjf j", font.stringWidth("fj jf"), 20},
      {"bytes that draw nothing", "caf\xc3\xa9 cr\xc3\xa8me \x01\x02 br\xc3\xbbl\xc3\xa9" "e", av * 3, 20},
      {"nothing fits", "a b c", 1, 10},
      {"empty", "", words, 20},
      {"no wrap", "The quick brown fox", 0, 20},
  };
  for (const Case& c : cases) expectAsReference(c.text, c.wrap, c.lineHeight, c.what);
}

TEST_F(TextWrapFont, RandomTextsLayOutAsEveryCandidateMeasuredWhole) {
  // A fixed seed, so a failing round repeats.
  std::mt19937 rng(20261212);
  // Five of the entries are spaces, so runs of spaces are common. Newline and tab are included
  // too.
  const std::string alphabet = "     aAjfWiV.\n\t\xc3\xa9";
  for (int round = 0; round < 300; ++round) {
    // Lengths range from 0 to 119, so empty texts occur.
    std::string text(std::size_t(rng() % 120), ' ');
    for (char& ch : text) ch = alphabet[rng() % alphabet.size()];
    // Whole widths from 0 to 399 plus eighths, so both wrap 0 (the single-line path) and
    // fractional columns occur.
    const float wrap = float(rng() % 400) + float(rng() % 8) / 8.f;
    // Heights range over ±0 to 31.5 in halves, with a random sign.
    const float lineHeight = (rng() % 2 ? 1.f : -1.f) * float(rng() % 64) / 2.f;
    expectAsReference(text, wrap, lineHeight, "round " + std::to_string(round));
    // Stops at the first failing round to keep the output to one case.
    if (HasFailure()) break;
  }
}

// An unloaded font measures every candidate 0: one line, as before.
TEST(TextWrap, AnUnloadedFontGivesOneLine) {
  ofTrueTypeFont font;
  // Captures stderr, where the unloaded font reports each measure.
  tavotest::CaptureFd err(2);
  FontLineMeasure measure(font);
  std::vector<WrappedLine> lines;
  EXPECT_EQ(wrapText("AV AV AV", 10, 20, measure, lines), 0.f);
  ASSERT_EQ(lines.size(), 1u);
  // The single line holds all 8 bytes.
  EXPECT_EQ(lines[0].length, 8u);
  EXPECT_EQ(err.text(), "[ error ] ofTrueTypeFont::getStringBoundingBox - font not allocated\n");
}

// With a real font: the lines put back together are the text; every line but
// a lone over-long word is narrower than the column, and would not be with
// the next line's first word added.
TEST(TextWrap, RealFontLinesFillTheColumn) {
  tavotest::Headless::instance();
  ofSetDataPathRoot(tavotest::exampleDataPath());
  ofTrueTypeFont font;
  ASSERT_TRUE(font.loadFont("fonts/DejaVuSans.ttf", 24));
  FontLineMeasure fontMeasure(font);
  // Measures directly with stringWidth, independent of FontLineMeasure, to check the lines it
  // produced.
  auto measure = [&](std::string_view s) { return font.stringWidth(s); };
  const std::string text =
      "The quick brown fox jumps over the lazy dog while Pneumonoultramicroscopicsilicovolcanoconiosis "
      "waits, AV AV AV, and a very long line of words keeps going until it wraps several times.";
  for (float wrap : {90.f, 200.f, 333.5f, font.stringWidth("The quick brown")}) {
    SCOPED_TRACE("wrap " + std::to_string(wrap));
    const auto lines = wrapped(text, wrap, 30, nullptr, &fontMeasure);
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The text has single spaces only and each break drops exactly one, so joining with one
      // space must restore it.
      joined += (i ? " " : "") + lines[i].text;
      // An integer height of 30 gives exact offsets of 30 times the line index.
      EXPECT_EQ(lines[i].offset, float(30 * i));
      const bool oneWord = lines[i].text.find(' ') == std::string::npos;
      // Only lines with a space must be narrower than the column. A lone over-long word may exceed
      // it.
      if (!oneWord) {
        EXPECT_LT(measure(lines[i].text), wrap) << lines[i].text;
      }
      if (i + 1 < lines.size()) {
        // The next line's first word, up to its first space.
        const std::string next = lines[i + 1].text.substr(0, lines[i + 1].text.find(' '));
        // Adding that word back must reach the column, or the line should have held it.
        EXPECT_GE(measure(lines[i].text + " " + next), wrap) << lines[i].text << " + " << next;
      }
    }
    EXPECT_EQ(joined, text);
    // Each width breaks the text at least twice.
    EXPECT_GT(lines.size(), 2u);
  }
  // A column exactly as wide as the first three words holds only two of them.
  const auto lines = wrapped(text, font.stringWidth("The quick brown"), 30, nullptr, &fontMeasure);
  // Strict fitting again: three words exactly as wide as the column do not fit.
  EXPECT_EQ(lines[0].text, "The quick");
}
