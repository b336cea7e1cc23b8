#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/ofRectangle.h"
#include "toolkit/ofTexture.h"

struct FT_FaceRec_;
struct FT_GlyphSlotRec_;
struct ofFreeTypeSession;

// Metrics of one character of a loaded font, in whole pixels, relative to the
// pen on the baseline with y growing downwards.
struct charProps {
  int character = 0;   // index in the font's set: character code - 33
  int height = 0;      // top bearing: rows of the glyph's bitmap above the baseline
  int width = 0;       // width of the bitmap (the glyph's ink, not its advance)
  int setWidth = 0;    // advance: how far the pen moves past the glyph
  int topExtent = 0;   // rows of the bitmap
  int leftExtent = 0;  // left bearing: from the pen to the bitmap's left column
  float tW = 0, tH = 0;                  // width and rows as floats
  float x1 = 0, x2 = 0, y1 = 0, y2 = 0;  // the bitmap's box: left, right, top, bottom
  float t1 = 0, t2 = 0, v1 = 0, v2 = 0;  // the box in the font's texture (0 without one)
};

// A TrueType font: per-character metrics and one texture that holds every
// glyph, spaced so that filtering never reads a neighbour.
//
// The loaded set is the character codes 33 to 127 (33 to 255 with the full
// character set). Text is taken byte by byte; drawing and measuring share one
// layout, with the pen starting at (x, y) on the first baseline:
// - byte 10 (newline) returns the pen to x and moves it down by the line height;
// - byte 32 (space) advances the pen by the bitmap width of "p" and draws nothing;
// - a code of the loaded set draws its glyph at the pen and advances the pen by
//   the glyph's advance (a code the font file has no glyph for shows the
//   font's missing-glyph symbol);
// - every other byte (0 to 31 but the newline, codes above the set) is skipped
//   and does not move the pen, so multi-byte UTF-8 characters draw nothing.
// Everything here runs on the thread that owns the GL context.
class ofTrueTypeFont {
 public:
  static constexpr int kFirstCharacter = 33;
  static constexpr int kDefaultDpi = 96;
  static constexpr float kLineHeightPerPoint = 1.43f;

  ofTrueTypeFont() = default;
  virtual ~ofTrueTypeFont() = default;
  ofTrueTypeFont(const ofTrueTypeFont&) = delete;
  ofTrueTypeFont& operator=(const ofTrueTypeFont&) = delete;

  // Loads a font file: a path in the data folder or an absolute one, opened
  // directly (not through the virtual file system). fontsize is in points at
  // dpi dots per inch (0: the default of 96), so one em is fontsize * dpi / 72
  // pixels; the line height becomes fontsize * 1.43. Glyphs are antialiased or
  // one bit deep. Glyph contours are not made: makeContours and simplifyAmt are
  // only recorded. A font held before is released first. Returns whether the
  // font loaded; on failure the error is logged at error level and the font
  // stays unloaded.
  bool loadFont(const std::string& filename, int fontsize, bool bAntiAliased = true, bool bFullCharacterSet = false,
                bool makeContours = false, float simplifyAmt = 0.3f, int dpi = 0);

  bool isLoaded() const { return bLoadedOk; }
  bool isAntiAliased() const { return bAntiAliased; }
  bool hasFullCharacterSet() const { return bFullCharacterSet; }
  int getSize() const { return fontSize; }
  int getNumCharacters() const { return nCharacters; }
  const std::string& getFileName() const { return filename; }  // made absolute
  float getLineHeight() const { return lineHeight; }
  // Metrics of the loaded set, entry i for code 33 + i; empty while unloaded.
  const std::vector<charProps>& getCharProps() const { return cps; }
  // The glyphs: luminance 255, alpha the glyph's coverage.
  const ofTexture& getFontTexture() const { return texAtlas; }

  // Draws the text in the current colour, blended by source alpha (colour
  // over what is there, alpha accumulating), in one draw call. The blend
  // switch and factors are put back as they were; no texture stays bound. An
  // unloaded font logs an error and draws nothing.
  void drawString(std::string_view text, float x, float y);

  // The box of the glyphs of text laid out from (x, y) as drawString lays it
  // out: spaces move the pen but add no box. Empty, or with nothing drawable:
  // (x, y) and no size. An unloaded font logs an error and gives an empty box.
  ofRectangle getStringBoundingBox(std::string_view text, float x, float y) const;
  float stringWidth(std::string_view text) const { return getStringBoundingBox(text, 0, 0).width; }
  float stringHeight(std::string_view text) const { return getStringBoundingBox(text, 0, 0).height; }

  // The box of a string laid out piece by piece from (x, y): each add() goes
  // on where the last piece ended, so the box after adding "ab" and then "c"
  // is getStringBoundingBox("abc", x, y) to the bit (the same sums in the same
  // order). The font must outlive it and stay as it is. An unloaded font logs
  // an error when the box is made and gives an empty box.
  class StringBox {
   public:
    StringBox(const ofTrueTypeFont& font, float x, float y);
    void add(std::string_view more);
    ofRectangle rect() const;
    float width() const { return any_ ? maxX_ - minX_ : 0.f; }

   private:
    const ofTrueTypeFont* font_;
    float x_, y_, penX_, penY_;
    bool any_ = false;
    float minX_ = 0, minY_ = 0, maxX_ = 0, maxY_ = 0;
  };

  // The triangles drawString draws for text at (x, y), appended to the arrays:
  // six vertices per visible glyph, 2D points and texture coordinates. Returns
  // the number of vertices appended; none for an unloaded font.
  int getStringTriangles(std::string_view text, float x, float y, std::vector<float>& points,
                         std::vector<float>& texCoords) const;

 protected:
  // Releases the font: metrics, texture, loaded flag.
  void unloadFont();
  // Releases what is held, then records a new load's settings with the loaded
  // flag false: the file name made absolute, the line height and the size of
  // the character set.
  void beginLoad(const std::string& file, int fontsize, bool antiAliased, bool fullCharacterSet, bool makeContours,
                 float simplify, int resolution);
  // Opens the recorded file at the recorded size into the session; logs the
  // failure and returns false when FreeType cannot.
  bool openFace(ofFreeTypeSession& session) const;
  // Loads the glyph of entry i (code 33 + i) into the face's slot; a glyph
  // that cannot be loaded is logged, and the slot keeps what it held.
  void loadGlyph(FT_FaceRec_* face, int i);
  // Renders the slot's glyph and records its metrics in cps[i]. Returns the
  // render's error (the slot's bitmap then holds no pixels, whatever its
  // size says).
  int renderGlyph(FT_FaceRec_* face, int i, bool antiAliased);

  // What a load's glyphs must fit: one texture of the largest size GL takes,
  // each glyph (padded) no wider or taller than its side, all of them together
  // no larger than its area. Fed each glyph's outline before it is rendered, a
  // size far too large is refused before it costs time or memory.
  class GlyphTextureBound {
   public:
    GlyphTextureBound();
    int side() const { return side_; }
    // Adds a glyph of the given pixels; false once the glyphs no longer fit.
    bool add(long width, long height);
    // Adds the outline of the glyph in the face's slot.
    bool addOutline(const FT_FaceRec_* face);

   private:
    int side_;
    double area_ = 0;
  };
  // Logs that the glyphs do not fit a texture of side x side, releases the
  // font and returns false.
  bool refuseGlyphs(int side);

  bool bLoadedOk = false;
  bool bAntiAliased = true;
  bool bFullCharacterSet = false;
  bool bMakeContours = false;
  float simplifyAmt = 0.3f;
  int fontSize = 0;
  int dpi = kDefaultDpi;
  std::string filename;
  float lineHeight = 0;
  int nCharacters = 0;
  std::vector<charProps> cps;
  ofTexture texAtlas;

 private:
  // Calls visit(entry, penX, penY) for every glyph of the layout in order,
  // moving the pen from where it is; a newline takes it back to x.
  template <typename Visit>
  void layout(std::string_view text, float x, float& penX, float& penY, Visit&& visit) const;
  // Packs the rendered glyphs into texAtlas; false (logged) when they cannot fit.
  bool buildAtlas(std::vector<std::vector<unsigned char>>& coverage);

  // Reused by every drawString.
  std::vector<float> points_, texCoords_;
};
