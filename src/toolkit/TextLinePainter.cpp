/*
 * Renders a one-line field into an RGBA buffer covering only a clip rectangle of the field, with
 * FreeType glyphs cached per code point. paint fills the background, splices the composition in at
 * the caret, lays out pen positions and keeps a horizontal scroll across calls so the cursor stays
 * visible. Then it blends the glyphs, an underline beneath the composition and, when focused, the
 * caret. Colours are premultiplied and composited source-over; without a face only the background
 * is painted.
 */
#include "toolkit/TextLinePainter.h"

#include <algorithm>
#include <filesystem>

#include "toolkit/ofFreeType.h"
#include "toolkit/ofLog.h"
#include "toolkit/ofUtils.h"

namespace {
constexpr int kPadding = 4;  // pixels between the field's edge and the text
constexpr int kCaretWidth = 2;

uint8_t clampChannel(int v) { return uint8_t(std::clamp(v, 0, 255)); }

struct Premultiplied {
  float r, g, b, a;  // 0 to 1, colour already multiplied by alpha
};
// For {255, 0, 0, 128}: a is about 0.502, r 0.502, g and b 0.
Premultiplied premultiply(const int c[4]) {
  const float a = clampChannel(c[3]) / 255.f;
  return {clampChannel(c[0]) / 255.f * a, clampChannel(c[1]) / 255.f * a, clampChannel(c[2]) / 255.f * a, a};
}

// The pixels of the clip, with the field's coordinates of their origin.
struct Canvas {
  std::vector<uint8_t>& px;
  int x0, y0, w, h;

  // src over the pixel at field position (x, y), scaled by coverage 0 to 1.
  void blend(int x, int y, const Premultiplied& c, float coverage) {
    x -= x0;
    y -= y0;
    // Field positions outside the clip are ignored, so callers may draw anywhere.
    if (x < 0 || y < 0 || x >= w || y >= h || coverage <= 0.f) return;
    uint8_t* p = &px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
    const float a = c.a * coverage;
    const float keep = 1.f - a;
    // Source-over with premultiplied colour: source times coverage plus destination times one
    // minus the scaled alpha, rounded; min keeps float drift under 256.
    p[0] = uint8_t(std::min(255.f, c.r * coverage * 255.f + p[0] * keep + 0.5f));
    p[1] = uint8_t(std::min(255.f, c.g * coverage * 255.f + p[1] * keep + 0.5f));
    p[2] = uint8_t(std::min(255.f, c.b * coverage * 255.f + p[2] * keep + 0.5f));
    p[3] = uint8_t(std::min(255.f, a * 255.f + p[3] * keep + 0.5f));
  }
  void fill(int x, int y, int fw, int fh, const Premultiplied& c) {
    const int xa = std::max(x, x0), ya = std::max(y, y0);
    // Intersecting with the clip first means an empty overlap loops zero times.
    const int xb = std::min(x + fw, x0 + w), yb = std::min(y + fh, y0 + h);
    for (int yy = ya; yy < yb; ++yy)
      for (int xx = xa; xx < xb; ++xx) blend(xx, yy, c, 1.f);
  }
};
}  // namespace

// Prefers a font in the data folder, then the system path; empty leaves the constructor without a
// face.
std::string TextLinePainter::defaultFontPath() {
  std::error_code ec;
  const std::string inData = ofToDataPath("fonts/DejaVuSans.ttf", true);
  if (std::filesystem::is_regular_file(inData, ec)) return inData;
  const std::string system = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (std::filesystem::is_regular_file(system, ec)) return system;
  return {};
}

TextLinePainter::TextLinePainter() {
  FT_Library library = nullptr;
  if (ofFreeTypeInit(&library) != 0) {
    ofLogError("text field: FreeType could not start");
    return;
  }
  library_ = library;
  FT_Face face = nullptr;
  const std::string path = defaultFontPath();
  // library_ is already kept so the destructor frees it; face_ stays null.
  if (path.empty() || FT_New_Face(library, path.c_str(), 0, &face) != 0) {
    ofLogError("text field: could not load the font " + path);
    return;
  }
  face_ = face;
}

TextLinePainter::~TextLinePainter() {
  if (face_) FT_Done_Face(face_);
  if (library_) FT_Done_FreeType(library_);
}

void TextLinePainter::setSize(int px) {
  // An unchanged size keeps the glyph cache; a new one flushes it, as bitmaps depend on size.
  px = std::clamp(px, 1, kMaxFontSize);
  if (px == size_ || !face_) return;
  size_ = px;
  glyphs_.clear();
  FT_Set_Pixel_Sizes(face_, 0, FT_UInt(px));
  // Metrics are 26.6 fixed point; +63 then >>6 rounds up, so 1000 gives 16.
  ascender_ = int((face_->size->metrics.ascender + 63) >> 6);
  descender_ = int((-face_->size->metrics.descender + 63) >> 6);
}

const TextLinePainter::Glyph& TextLinePainter::glyph(char32_t c) {
  auto it = glyphs_.find(c);
  if (it != glyphs_.end()) return it->second;
  Glyph g;
  // A code point the face cannot load is cached as a default Glyph and not retried.
  if (face_ && FT_Load_Char(face_, FT_ULong(c), FT_LOAD_RENDER) == 0) {
    FT_GlyphSlot slot = face_->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    // Rounds the 26.6 advance to the nearest pixel: 640 gives 10.
    g.advance = int((slot->advance.x + 32) >> 6);
    // Only 8-bit grey bitmaps are copied; rows step by pitch so any row padding is skipped.
    if (bm.pixel_mode == FT_PIXEL_MODE_GRAY && bm.buffer) {
      g.width = int(bm.width);
      g.rows = int(bm.rows);
      g.left = slot->bitmap_left;
      g.top = slot->bitmap_top;
      g.coverage.resize(std::size_t(g.width) * std::size_t(g.rows));
      for (int r = 0; r < g.rows; ++r)
        std::copy_n(bm.buffer + std::ptrdiff_t(r) * bm.pitch, g.width, &g.coverage[std::size_t(r) * g.width]);
    }
  }
  return glyphs_.emplace(c, std::move(g)).first->second;
}

int TextLinePainter::advanceOf(const std::u32string& text) {
  int x = 0;
  for (char32_t c : text) x += glyph(c).advance;
  return x;
}

void TextLinePainter::paint(int width, int height, int clipX, int clipY, int clipW, int clipH, const TextLineLook& look,
                            const std::u32string& text, std::size_t caret, const std::u32string& composition,
                            std::size_t compositionCursor, bool focused, std::vector<uint8_t>& out) {
  out.clear();
  if (width < 1 || height < 1 || clipW < 1 || clipH < 1) return;
  // Zeroed, so anything left unpainted stays transparent.
  out.assign(std::size_t(clipW) * std::size_t(clipH) * 4, 0);
  Canvas canvas{out, clipX, clipY, clipW, clipH};
  canvas.fill(0, 0, width, height, premultiply(look.background));
  if (!face_) return;
  setSize(look.fontSize);

  // What shows: the text with the composition at the caret.
  caret = std::min(caret, text.size());
  std::u32string shown = text.substr(0, caret) + composition + text.substr(caret);
  const std::size_t compStart = caret, compEnd = caret + composition.size();
  // With caret 3 and composition cursor 1, the cursor sits at boundary 4.
  const std::size_t cursor = composition.empty() ? caret : caret + std::min(compositionCursor, composition.size());

  // Pen positions of every boundary.
  std::vector<int> pen(shown.size() + 1, 0);
  for (std::size_t i = 0; i < shown.size(); ++i) pen[i + 1] = pen[i] + glyph(shown[i]).advance;

  // Scroll so the caret stays inside the field.
  const int inner = std::max(1, width - 2 * kPadding);
  const int caretX = pen[cursor];
  // Scrolls just enough: text 300 wide, inner 100, cursor at the end gives scroll 202, caret drawn
  // at 98; the clamp removes blank space past the text's end.
  if (caretX - scroll_ > inner - kCaretWidth) scroll_ = caretX - inner + kCaretWidth;
  if (caretX - scroll_ < 0) scroll_ = caretX;
  scroll_ = std::max(0, std::min(scroll_, std::max(0, pen.back() + kCaretWidth - inner)));
  if (caretX - scroll_ < 0) scroll_ = caretX;

  const int originX = kPadding - scroll_;
  // Centres ascender plus descender: height 30, ascender 16, descender 4 gives baseline 21.
  const int baseline = (height - (ascender_ + descender_)) / 2 + ascender_;
  const Premultiplied ink = premultiply(look.text);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const char32_t c = shown[i];
    if (c < 0x20 || c == 0x7f) continue;
    const Glyph& g = glyph(c);
    const int gx = originX + pen[i] + g.left, gy = baseline - g.top;
    // Glyphs wholly outside the clip columns skip the per-pixel loop.
    if (gx >= clipX + clipW || gx + g.width <= clipX) continue;
    for (int r = 0; r < g.rows; ++r)
      for (int col = 0; col < g.width; ++col)
        canvas.blend(gx + col, gy + r, ink, g.coverage[std::size_t(r) * g.width + col] / 255.f);
  }
  if (compEnd > compStart) {
    // Half the descender below the baseline, at least one pixel, and never past the field's last
    // row.
    const int underline = std::min(height - 1, baseline + std::max(1, descender_ / 2));
    canvas.fill(originX + pen[compStart], underline, pen[compEnd] - pen[compStart], 1, ink);
  }
  if (focused) canvas.fill(originX + caretX, baseline - ascender_, kCaretWidth, ascender_ + descender_, ink);
}
