#pragma once
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

// One line of wrapped text: bytes [start, start + length) of the text, with
// its baseline offset from the first line's.
struct WrappedLine {
  std::size_t start = 0;
  std::size_t length = 0;
  float offset = 0;
};

// The width of a piece of text as it would be drawn.
using TextMeasure = std::function<float(std::string_view)>;

// Lays text out in lines narrower than wrapWidth and returns the last line's
// offset; lines receives every line (it is cleared first).
// - Lines break only at single spaces (byte 32), never at the first byte; the
//   space a line breaks at is dropped, any further spaces before it stay at
//   the end of that line. Newlines and other bytes are never break points.
// - Each candidate line is measured whole, from its first byte; one that
//   measures wrapWidth exactly does not fit.
// - A word that alone is too wide stands on a line of its own, whole; the next
//   line starts after the space that follows it.
// - Each line's offset is the previous one's plus lineHeight, truncated toward
//   zero (20.5 gives 0, 20, 40; -20 gives 0, -20, -40).
// - A wrapWidth that is not above 0 does not wrap: one line, the whole text.
float wrapText(std::string_view text, float wrapWidth, float lineHeight, const TextMeasure& measure,
               std::vector<WrappedLine>& lines);
