#pragma once
// FreeType called directly, as the tests' own reference for what the fonts
// should measure and draw: the same size and resolution (96 dpi), the same
// TrueType interpreter (version 35, set here without the runtime's helper).
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <stdexcept>
#include <string>
#include <vector>

namespace tavotest {

struct RefGlyph {
  int width = 0, rows = 0, left = 0, top = 0, advance = 0;
  std::vector<unsigned char> coverage;  // rows from the top, 0 to 255
  int at(int column, int row) const {
    if (column < 0 || row < 0 || column >= width || row >= rows) return 0;
    return coverage[std::size_t(row) * std::size_t(width) + std::size_t(column)];
  }
};

class FreeTypeReference {
 public:
  FreeTypeReference(const std::string& path, int size) {
    if (FT_Init_FreeType(&library_)) throw std::runtime_error("FT_Init_FreeType");
    FT_UInt version = 35;
    FT_Property_Set(library_, "truetype", "interpreter-version", &version);
    if (FT_New_Face(library_, path.c_str(), 0, &face_)) throw std::runtime_error("FT_New_Face " + path);
    FT_Set_Char_Size(face_, FT_F26Dot6(size) * 64, FT_F26Dot6(size) * 64, 96, 96);
  }
  ~FreeTypeReference() {
    FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  FreeTypeReference(const FreeTypeReference&) = delete;
  FreeTypeReference& operator=(const FreeTypeReference&) = delete;

  unsigned glyphIndex(int code) const { return FT_Get_Char_Index(face_, FT_ULong(code)); }
  long kerningFlag() const { return face_->face_flags & FT_FACE_FLAG_KERNING; }

  // The glyph of a character code, loaded with default flags and rendered
  // antialiased or one bit deep.
  RefGlyph glyph(int code, bool antiAliased = true) const {
    RefGlyph g;
    FT_Load_Glyph(face_, glyphIndex(code), FT_LOAD_DEFAULT);
    FT_GlyphSlot slot = face_->glyph;
    FT_Render_Glyph(slot, antiAliased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO);
    const FT_Bitmap& b = slot->bitmap;
    g.width = int(b.width);
    g.rows = int(b.rows);
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.advance = int(slot->advance.x >> 6);
    g.coverage.resize(std::size_t(g.width) * std::size_t(g.rows));
    for (int r = 0; r < g.rows; ++r) {
      const unsigned char* row = b.buffer + r * b.pitch;
      for (int c = 0; c < g.width; ++c) {
        int v = b.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[c / 8] >> (7 - c % 8)) & 1) * 255 : row[c];
        g.coverage[std::size_t(r) * std::size_t(g.width) + std::size_t(c)] = static_cast<unsigned char>(v);
      }
    }
    return g;
  }

  // Kerning of two character codes in 64ths of a pixel, FreeType's default mode.
  FT_Vector kerning(int left, int right) const {
    FT_Vector k{0, 0};
    FT_Get_Kerning(face_, glyphIndex(left), glyphIndex(right), FT_KERNING_DEFAULT, &k);
    return k;
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

inline std::string sansPath() { return std::string(TAVO_SOURCE_DIR) + "/data/fonts/DejaVuSans.ttf"; }
inline std::string monoPath() { return std::string(TAVO_SOURCE_DIR) + "/tests/data/fonts/DejaVuSansMono.ttf"; }

}  // namespace tavotest
