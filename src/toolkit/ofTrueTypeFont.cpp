/*
 * Loads a TrueType face through FreeType, renders each glyph of the character set to coverage
 * bytes, packs them into one luminance-alpha texture, and draws or measures text from the
 * per-glyph metrics. loadFont runs beginLoad and openFace, then for each glyph loadGlyph, an
 * outline size check, renderGlyph, a bitmap size check and coverageOf, and finally buildAtlas; any
 * failure unloads the font. drawString and StringBox both walk the text through layout, so drawing
 * and measuring place glyphs the same way.
 */
#include "toolkit/ofTrueTypeFont.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "toolkit/ofFileUtils.h"
#include "toolkit/ofFreeType.h"
#include "toolkit/ofGraphics.h"
#include "toolkit/ofImmediateDrawing.h"
#include "toolkit/ofLog.h"
#include "toolkit/ofUtils.h"

#include FT_BITMAP_H

namespace {
// Empty texels around every glyph in the texture: linear filtering reads at
// most half a texel beyond a glyph's box, so one is enough.
constexpr int kPadding = 1;

// The bitmap of the glyph in the slot as coverage bytes 0 to 255, rows from
// the top. Any pixel mode FreeType renders (grey levels, one bit) is brought
// to 256 levels.
std::vector<unsigned char> coverageOf(FT_GlyphSlot slot) {
  const FT_Bitmap& src = slot->bitmap;
  std::vector<unsigned char> out;
  // A bitmap that is empty or has no buffer gives an empty vector, which buildAtlas leaves blank.
  if (src.width == 0 || src.rows == 0 || !src.buffer) return out;
  FT_Bitmap bytes;
  FT_Bitmap_Init(&bytes);
  // The bitmap is converted to one byte per pixel; rows are still stepped by the converted pitch.
  if (FT_Bitmap_Convert(slot->library, &src, &bytes, 1) == 0 && bytes.buffer) {
    // A one-bit bitmap converts with num_grays 2 and values 0 and 1, so levels is 1 and 1 becomes
    // 255. A 256-grey bitmap has levels 255 and passes through unchanged.
    const unsigned levels = bytes.num_grays > 1 ? unsigned(bytes.num_grays) - 1 : 1;
    out.resize(std::size_t(bytes.width) * bytes.rows);
    for (unsigned r = 0; r < bytes.rows; ++r) {
      const unsigned char* row = bytes.buffer + std::size_t(r) * unsigned(bytes.pitch);
      for (unsigned c = 0; c < bytes.width; ++c)
        out[std::size_t(r) * bytes.width + c] = static_cast<unsigned char>(std::min(255u, row[c] * 255u / levels));
    }
  }
  FT_Bitmap_Done(slot->library, &bytes);
  return out;
}
}  // namespace

void ofTrueTypeFont::unloadFont() {
  bLoadedOk = false;
  cps.clear();
  texAtlas.clear();
}

void ofTrueTypeFont::beginLoad(const std::string& file, int fontsize, bool antiAliased, bool fullCharacterSet,
                               bool makeContours, float simplify, int resolution) {
  unloadFont();
  bAntiAliased = antiAliased;
  bFullCharacterSet = fullCharacterSet;
  bMakeContours = makeContours;
  simplifyAmt = simplify;
  fontSize = fontsize;
  dpi = resolution == 0 ? kDefaultDpi : resolution;
  filename = ofToDataPath(file, true);
  lineHeight = float(fontsize) * kLineHeightPerPoint;
  // Codes run from 33 up to 127 or 255, which gives 95 or 223 entries.
  nCharacters = (fullCharacterSet ? 256 : 128) - kFirstCharacter;
}

bool ofTrueTypeFont::openFace(ofFreeTypeSession& ft) const {
  // A size of 0 gives glyphs without pixels and a negative one nonsense; the
  // script conversion turns NaN into 0.
  if (fontSize <= 0) {
    ofLogError(ofVAArgsToString("ofTrueTypeFont::loadFont - %s: size %d is not above 0", filename.c_str(), fontSize));
    return false;
  }
  FT_Error error = ofFreeTypeInit(&ft.library);
  if (error) {
    ft.library = nullptr;
    ofLogError(ofVAArgsToString("ofTrueTypeFont::loadFont - Error initializing freetype lib: FT_Error = %d", error));
    return false;
  }
  // FreeType would open a named pipe itself and wait in open() for a writer.
  // It opens the descriptor checked here instead: the same file, whatever
  // the path names by then.
  int openError = 0;
  const int fd = ofOpenRegularFile(filename, openError);
  // A path that exists but is not a regular file is refused without FreeType; other open failures
  // become FreeType's cannot-open error below.
  if (openError == ofNotARegularFile) {
    ofLogError(ofVAArgsToString("ofTrueTypeFont::loadFont - %s: not a regular file", filename.c_str()));
    return false;
  }
  if (fd < 0) {
    error = FT_Err_Cannot_Open_Resource;
  } else {
    error = FT_New_Face(ft.library, ("/proc/self/fd/" + std::to_string(fd)).c_str(), 0, &ft.face);
    close(fd);  // FreeType holds the file its own way
  }
  if (error) {
    ft.face = nullptr;
    ofLogError(ofVAArgsToString("ofTrueTypeFont::loadFont - %s: %s: FT_Error = %d",
                                error == 1 ? "INVALID FILENAME" : "unknown freetype", filename.c_str(), error));
    return false;
  }
  // 26.6 fixed point in FreeType's own 64-bit type: size * 64 overflows an
  // int for large sizes. Sizes FreeType cannot scale to are refused here.
  const FT_F26Dot6 size = FT_F26Dot6(fontSize) * 64;
  // The same size is set both ways at dpi in both directions: 12 points at 96 dpi is an em of 16
  // pixels.
  error = FT_Set_Char_Size(ft.face, size, size, FT_UInt(dpi), FT_UInt(dpi));
  if (error) {
    ofLogError(ofVAArgsToString("ofTrueTypeFont::loadFont - Error with FT_Set_Char_Size %d: FT_Error = %d", fontSize,
                                error));
    return false;
  }
  return true;
}

void ofTrueTypeFont::loadGlyph(FT_FaceRec_* face, int i) {
  // FT_Get_Char_Index gives 0 for a code the font lacks, so that entry loads the font's
  // missing-glyph symbol.
  const FT_UInt glyph = FT_Get_Char_Index(face, FT_ULong(kFirstCharacter + i));
  const FT_Error error = FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT);
  if (error)
    ofLogError(ofVAArgsToString("ofTrueTypeFont::loadFont - Error with FT_Load_Glyph %i: FT_Error = %d", i, error));
}

int ofTrueTypeFont::renderGlyph(FT_FaceRec_* face, int i, bool antiAliased) {
  FT_GlyphSlot slot = face->glyph;
  const FT_Error rendered = FT_Render_Glyph(slot, antiAliased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO);

  charProps& p = cps[std::size_t(i)];
  p = charProps{};
  p.character = i;
  // With y pointing down, the box runs from -bitmap_top to rows - bitmap_top: a glyph 10 rows tall
  // with bitmap_top 8 spans y1 = -8 to y2 = 2.
  p.height = slot->bitmap_top;
  p.width = int(slot->bitmap.width);
  // The advance is 26.6 fixed point, and >> 6 drops the fraction: 640 becomes 10 pixels.
  p.setWidth = int(slot->advance.x >> 6);
  p.topExtent = int(slot->bitmap.rows);
  p.leftExtent = slot->bitmap_left;
  p.tW = float(p.width);
  p.tH = float(p.topExtent);
  p.x1 = float(p.leftExtent);
  p.x2 = float(p.leftExtent + p.width);
  p.y1 = float(-p.height);
  p.y2 = float(p.topExtent - p.height);
  return rendered;
}

// The side is GL's limit when the bound is made, which is 16384 while no context answers.
ofTrueTypeFont::GlyphTextureBound::GlyphTextureBound() : side_(ofGetGLMaxTextureSize()) {}

bool ofTrueTypeFont::GlyphTextureBound::add(long width, long height) {
  // Padding counts on both sides, so a 10 x 12 glyph counts as 12 x 14, area 168. The running area
  // keeps growing after a refusal; callers stop at the first false.
  const double w = double(width) + 2 * kPadding, h = double(height) + 2 * kPadding;
  area_ += w * h;
  return w <= side_ && h <= side_ && area_ <= double(side_) * double(side_);
}

bool ofTrueTypeFont::GlyphTextureBound::addOutline(const FT_FaceRec_* face) {
  // The bitmap is at least as large as the outline.
  const FT_Glyph_Metrics& m = face->glyph->metrics;
  return add(long(m.width >> 6), long(m.height >> 6));
}

bool ofTrueTypeFont::refuseGlyphs(int side) {
  ofLogError(ofVAArgsToString("ofTrueTypeFont::loadFont - %s at size %d: the glyphs do not fit a texture of %d x %d",
                              filename.c_str(), fontSize, side, side));
  unloadFont();
  return false;
}

bool ofTrueTypeFont::loadFont(const std::string& file, int fontsize, bool antiAliased, bool fullCharacterSet,
                              bool makeContours, float simplify, int resolution) {
  beginLoad(file, fontsize, antiAliased, fullCharacterSet, makeContours, simplify, resolution);
  ofFreeTypeSession ft;
  if (!openFace(ft)) return false;

  // The outlines before each glyph is rendered, then the bitmaps the atlas packs.
  GlyphTextureBound outlines, bitmaps;
  // renderGlyph fills cps entry by entry, and coverage holds each glyph's bytes until buildAtlas
  // copies them and clears it.
  cps.assign(std::size_t(nCharacters), charProps{});
  std::vector<std::vector<unsigned char>> coverage(static_cast<std::size_t>(nCharacters));
  for (int i = 0; i < nCharacters; ++i) {
    loadGlyph(ft.face, i);
    // Checked on the outline before rendering, so an absurd size is refused before FreeType
    // renders a huge bitmap.
    if (!outlines.addOutline(ft.face)) return refuseGlyphs(outlines.side());
    const int error = renderGlyph(ft.face, i, antiAliased);
    if (error) {
      ofLogError(ofVAArgsToString("ofTrueTypeFont::loadFont - Error with FT_Render_Glyph %i: FT_Error = %d", i, error));
      unloadFont();
      return false;
    }
    const charProps& p = cps[std::size_t(i)];
    // This check uses the rendered sizes that buildAtlas packs; the outline bound and the bitmap
    // bound keep separate sums.
    if (!bitmaps.add(p.width, p.topExtent)) return refuseGlyphs(bitmaps.side());
    coverage[std::size_t(i)] = coverageOf(ft.face->glyph);
  }
  // buildAtlas fails only when even a packing at the full side is too tall or a glyph is too wide.
  if (!buildAtlas(coverage)) return refuseGlyphs(bitmaps.side());
  bLoadedOk = true;
  return true;
}

bool ofTrueTypeFont::buildAtlas(std::vector<std::vector<unsigned char>>& coverage) {
  const int maxSize = ofGetGLMaxTextureSize();

  // Shelves of glyphs, tallest first, in rows as wide as a square of their
  // area would be (wider when that is too tall).
  std::vector<int> order(cps.size());
  std::iota(order.begin(), order.end(), 0);
  // The stable sort keeps code order among glyphs of equal height, so the same font always packs
  // the same way.
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return cps[std::size_t(a)].topExtent > cps[std::size_t(b)].topExtent; });
  // The area and widest include padding and every entry, empty ones too (2 x 2 each); widest
  // starts at 1 so the width is never 0.
  double area = 0;
  int widest = 1;
  for (const charProps& p : cps) {
    area += double(p.width + 2 * kPadding) * double(p.topExtent + 2 * kPadding);
    widest = std::max(widest, p.width + 2 * kPadding);
  }
  struct Place {
    int x = 0, y = 0;
  };
  std::vector<Place> places(cps.size());
  // Shelf packing at a given width: glyphs go left to right, and one that would cross the width
  // starts a new shelf below the tallest glyph of the current one. Returns the height used, at
  // least 1.
  auto pack = [&](int width) {
    int x = 0, y = 0, shelf = 0;
    for (int i : order) {
      const charProps& p = cps[std::size_t(i)];
      if (p.width == 0 || p.topExtent == 0) continue;  // nothing to draw
      const int w = p.width + 2 * kPadding, h = p.topExtent + 2 * kPadding;
      if (x + w > width) {
        y += shelf;
        x = 0;
        shelf = 0;
      }
      places[std::size_t(i)] = {x, y};
      x += w;
      shelf = std::max(shelf, h);
    }
    return std::max(1, y + shelf);
  };
  // The width is ofNextPow2 of the rounded-up square root of the area, at least the widest glyph
  // and at most maxSize: an area of 20,000 gives 142 before rounding.
  int width = std::min(int(maxSize), std::max(widest, ofNextPow2(int(std::ceil(std::sqrt(area))))));
  int height = pack(width);
  // If the atlas is too tall at that width, there is one retry at the full width, which packs
  // fewer and longer shelves.
  if (height > maxSize && width < maxSize) height = pack(width = maxSize);
  if (widest > maxSize || height > maxSize) return false;

  // Two bytes per texel, luminance then alpha, to match GL_LUMINANCE_ALPHA with the unpack
  // alignment of 1 set by loadData.
  std::vector<unsigned char> texels(std::size_t(width) * std::size_t(height) * 2, 0);
  for (std::size_t t = 0; t < texels.size(); t += 2) texels[t] = 255;  // white; alpha carries the glyph
  for (std::size_t i = 0; i < cps.size(); ++i) {
    charProps& p = cps[i];
    if (p.width == 0 || p.topExtent == 0) continue;
    const int left = places[i].x + kPadding, top = places[i].y + kPadding;
    const std::vector<unsigned char>& glyph = coverage[i];
    // Coverage whose size does not match the metrics, such as the empty vector from a failed
    // conversion, leaves its box blank but still gets texture coordinates.
    if (glyph.size() == std::size_t(p.width) * std::size_t(p.topExtent)) {
      for (int r = 0; r < p.topExtent; ++r)
        for (int c = 0; c < p.width; ++c)
          texels[(std::size_t(top + r) * std::size_t(width) + std::size_t(left + c)) * 2 + 1] =
              glyph[std::size_t(r) * std::size_t(p.width) + std::size_t(c)];
    }
    // These are the coordinates of the inner box, without padding: left 1 in a 256-wide atlas
    // gives t1 = 1/256.
    p.t1 = float(left) / float(width);
    p.t2 = float(left + p.width) / float(width);
    p.v1 = float(top) / float(height);
    p.v2 = float(top + p.topExtent) / float(height);
  }
  coverage.clear();

  texAtlas.allocate(width, height, GL_LUMINANCE_ALPHA);
  texAtlas.loadData(texels.data(), width, height, GL_LUMINANCE_ALPHA);
  texAtlas.unbind();
  // One-bit glyphs stay crisp; antialiased ones blend when scaled.
  if (!bAntiAliased) texAtlas.setTextureMinMagFilter(GL_NEAREST, GL_NEAREST);
  return true;
}

template <typename Visit>
void ofTrueTypeFont::layout(std::string_view text, float x, float& penX, float& penY, Visit&& visit) const {
  // The space advance is the bitmap width of entry 'p' - 33, read on every call; callers reach
  // layout only with bLoadedOk, so cps is filled.
  const float space = float(cps[std::size_t('p' - kFirstCharacter)].width);
  for (const char ch : text) {
    // Bytes are read as unsigned, so codes 128 to 255 index the full set instead of going
    // negative.
    const int code = static_cast<unsigned char>(ch);
    if (code == '\n') {
      penY += lineHeight;
      penX = x;
    } else if (code == ' ') {
      penX += space;
    } else if (code >= kFirstCharacter && code - kFirstCharacter < nCharacters) {
      const charProps& p = cps[std::size_t(code - kFirstCharacter)];
      visit(p, penX, penY);
      penX += float(p.setWidth);
    }
  }
}

int ofTrueTypeFont::getStringTriangles(std::string_view text, float x, float y, std::vector<float>& points,
                                       std::vector<float>& texCoords) const {
  if (!bLoadedOk) return 0;
  const std::size_t before = points.size();
  // Twelve floats are reserved per byte, an upper bound: six vertices of two coordinates for each
  // glyph.
  points.reserve(before + text.size() * 12);
  texCoords.reserve(texCoords.size() + text.size() * 12);
  float endX = x, endY = y;
  layout(text, x, endX, endY, [&](const charProps& p, float penX, float penY) {
    if (p.width == 0 || p.topExtent == 0) return;
    const float l = penX + p.x1, r = penX + p.x2, t = penY + p.y1, b = penY + p.y2;
    const float quad[12] = {l, t, r, t, r, b, l, t, r, b, l, b};
    const float uv[12] = {p.t1, p.v1, p.t2, p.v1, p.t2, p.v2, p.t1, p.v1, p.t2, p.v2, p.t1, p.v2};
    points.insert(points.end(), quad, quad + 12);
    texCoords.insert(texCoords.end(), uv, uv + 12);
  });
  // Each vertex is two floats, so the number of floats appended is halved to give vertices.
  return int((points.size() - before) / 2);
}

void ofTrueTypeFont::drawString(std::string_view text, float x, float y) {
  if (!bLoadedOk) {
    ofLogError("ofTrueTypeFont::drawString - font not allocated");
    return;
  }
  points_.clear();
  texCoords_.clear();
  const int vertices = getStringTriangles(text, x, y, points_, texCoords_);
  // Text with nothing visible (empty, only spaces or skipped bytes) makes no draw call.
  if (vertices == 0) return;

  // Colour over what is there, alpha accumulating; the colour is the style's,
  // since a colour array drawn earlier leaves GL's current colour undefined.
  static constexpr ofBlendFunc kTextBlend{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
  const ofTextureData& tex = texAtlas.getTextureData();
  ofClientArrays d;
  d.mode = GL_TRIANGLES;
  d.count = vertices;
  d.points = points_.data();
  d.texCoords = texCoords_.data();
  d.textureTarget = GLenum(tex.textureTarget);
  d.texture = tex.textureID;
  d.color = &ofGetStyle().color;
  d.blend = &kTextBlend;
  ofDrawClientArrays(d);
  if (!ofImmediateRecording()) texAtlas.unbind();
}

ofTrueTypeFont::StringBox::StringBox(const ofTrueTypeFont& font, float x, float y)
    : font_(&font), x_(x), y_(y), penX_(x), penY_(y) {
  // The error is logged once, at construction; add then does nothing and rect returns an empty
  // box.
  if (!font.bLoadedOk) ofLogError("ofTrueTypeFont::getStringBoundingBox - font not allocated");
}

void ofTrueTypeFont::StringBox::add(std::string_view more) {
  if (!font_->bLoadedOk) return;
  font_->layout(more, x_, penX_, penY_, [&](const charProps& p, float penX, float penY) {
    const float l = penX + p.x1, r = penX + p.x2, t = penY + p.y1, b = penY + p.y2;
    // The first glyph seeds the box, so the box includes the start point only if a glyph reaches
    // it.
    if (!any_) {
      minX_ = l, maxX_ = r, minY_ = t, maxY_ = b;
      any_ = true;
      return;
    }
    minX_ = std::min(minX_, l);
    maxX_ = std::max(maxX_, r);
    minY_ = std::min(minY_, t);
    maxY_ = std::max(maxY_, b);
  });
}

ofRectangle ofTrueTypeFont::StringBox::rect() const {
  if (!font_->bLoadedOk) return {};
  if (!any_) return {x_, y_, 0, 0};
  return {minX_, minY_, maxX_ - minX_, maxY_ - minY_};
}

ofRectangle ofTrueTypeFont::getStringBoundingBox(std::string_view text, float x, float y) const {
  StringBox box(*this, x, y);
  box.add(text);
  return box.rect();
}
