#include "render/TextWrap.h"

#include "toolkit/ofTruncate.h"

float wrapText(std::string_view text, float wrapWidth, float lineHeight, LineMeasure& measure,
               std::vector<WrappedLine>& lines) {
  lines.clear();
  const std::size_t end = text.size();
  if (!(wrapWidth > 0.f)) {
    lines.push_back({0, end, 0.f});
    return 0.f;
  }

  // lineStart: the current line's first byte; breakAt: where it ends if the
  // next candidate does not fit; search: the next space is looked for from
  // search + 1 (so a line's first byte never ends it); measured: the line's
  // bytes the measure holds, [lineStart, measured).
  std::size_t lineStart = 0, breakAt = 0, search = 0, measured = 0;
  float offset = 0.f;
  auto emit = [&](std::size_t stop) {
    lines.push_back({lineStart, stop - lineStart, offset});
    offset = float(truncToInt(double(offset + lineHeight)));
  };
  auto newLine = [&](std::size_t start) {
    lineStart = breakAt = measured = start;
    measure.start();
  };

  measure.start();
  while (breakAt < end) {
    const std::size_t found = text.find(' ', search + 1);
    const std::size_t next = found == std::string_view::npos ? end : found;
    const float width = measure.extend(text.substr(measured, next - measured));
    measured = next;
    if (width < wrapWidth) {
      breakAt = search = next;
      continue;
    }
    if (breakAt == lineStart) {
      // Nothing before this word fits: the word alone makes the line.
      if (next >= end) break;
      emit(next);
      newLine(next + 1);
      search = next + 1;
      continue;
    }
    emit(breakAt);
    newLine(breakAt + 1);
    search = next - 1;  // the word that did not fit is measured anew
  }
  lines.push_back({lineStart, end - lineStart, offset});
  return offset;
}
