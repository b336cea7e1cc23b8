#pragma once
// Paints a one-line text field into premultiplied RGBA pixels: the background,
// the text in DejaVu Sans at a size in pixels, the input method's composition
// underlined at the caret, and the caret itself when the field has the focus.
// The text scrolls sideways to keep the caret in view; everything is clipped
// to the field. No GL: the field uploads the pixels.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;

struct TextLineLook {
  int background[4] = {255, 255, 255, 255};  // 0 to 255; values outside are clamped
  int text[4] = {0, 0, 0, 255};
  int fontSize = 26;  // pixels
};

class TextLinePainter {
 public:
  // DejaVu Sans: the data folder's copy, else the system's (fonts-dejavu-core);
  // empty when neither is there.
  static std::string defaultFontPath();

  TextLinePainter();
  ~TextLinePainter();
  TextLinePainter(const TextLinePainter&) = delete;
  TextLinePainter& operator=(const TextLinePainter&) = delete;

  bool fontLoaded() const { return face_ != nullptr; }

  // Paints the field (width x height) into out, which becomes clipW x clipH
  // pixels, top row first: the part of the field from (clipX, clipY) in the
  // field's own pixels. caret is in code points of text; the composition shows
  // there. Sizes below 1 give no pixels.
  void paint(int width, int height, int clipX, int clipY, int clipW, int clipH, const TextLineLook& look,
             const std::u32string& text, std::size_t caret, const std::u32string& composition,
             std::size_t compositionCursor, bool focused, std::vector<uint8_t>& out);

  // The sideways scroll of the last paint, in pixels (tests).
  int scroll() const { return scroll_; }
  // The pen advance of text at the current size (tests, layout).
  int advanceOf(const std::u32string& text);

  // Rendering stops at this size (a glyph's bitmap grows with its square).
  static constexpr int kMaxFontSize = 1024;

 private:
  struct Glyph {
    int width = 0, rows = 0, left = 0, top = 0, advance = 0;
    std::vector<uint8_t> coverage;
  };
  const Glyph& glyph(char32_t c);
  void setSize(int px);

  FT_LibraryRec_* library_ = nullptr;
  FT_FaceRec_* face_ = nullptr;
  int size_ = 0;
  int ascender_ = 0, descender_ = 0;  // pixels at the current size; descender below the baseline, positive
  std::unordered_map<char32_t, Glyph> glyphs_;
  int scroll_ = 0;
};
