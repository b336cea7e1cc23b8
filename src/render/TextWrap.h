#pragma once
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "toolkit/ofTrueTypeFont.h"

// One line of wrapped text: bytes [start, start + length) of the text, with
// its baseline offset from the first line's.
struct WrappedLine {
  std::size_t start = 0;
  std::size_t length = 0;
  float offset = 0;
};

// The width of a line as it grows: after start(), extend(a) and extend(b)
// give the widths of a and of a + b, each as the whole would measure at once.
class LineMeasure {
 public:
  virtual ~LineMeasure() = default;
  // Begins an empty line.
  virtual void start() = 0;
  // Appends bytes to the line; returns the whole line's width.
  virtual float extend(std::string_view more) = 0;
};

// A line's width as the font's stringWidth gives it (ink box included).
class FontLineMeasure final : public LineMeasure {
 public:
  explicit FontLineMeasure(const ofTrueTypeFont& font) : font_(font) {}
  void start() override { box_.emplace(font_, 0.f, 0.f); }
  float extend(std::string_view more) override {
    box_->add(more);
    return box_->width();
  }

 private:
  const ofTrueTypeFont& font_;
  std::optional<ofTrueTypeFont::StringBox> box_;
};

// Lays text out in lines narrower than wrapWidth and returns the last line's
// offset; lines receives every line (it is cleared first).
// - Lines break only at single spaces (byte 32), never at the first byte; the
//   space a line breaks at is dropped, any further spaces before it stay at
//   the end of that line. Newlines and other bytes are never break points.
// - Each candidate line is measured whole, from its first byte: the measure
//   goes on from the previous candidate, so every byte is measured at most
//   twice (once more when its word opens a new line). One that measures
//   wrapWidth exactly does not fit.
// - A word that alone is too wide stands on a line of its own, whole; the next
//   line starts after the space that follows it.
// - Each line's offset is the previous one's plus lineHeight, truncated toward
//   zero (20.5 gives 0, 20, 40; -20 gives 0, -20, -40).
// - A wrapWidth that is not above 0 does not wrap: one line, the whole text,
//   nothing measured.
float wrapText(std::string_view text, float wrapWidth, float lineHeight, LineMeasure& measure,
               std::vector<WrappedLine>& lines);
