#pragma once
#include <lua.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "script/ScriptBinding.h"
#include "toolkit/ofTrueTypeFont.h"

// A font that is measured, never drawn: per-character widths and left
// bearings, and the kerning of every ordered pair of the characters 33 to 127,
// for scripts that place glyphs themselves. Its loader reads the font once,
// fills the toolkit font's metrics as the toolkit does and makes no texture.
class tavoFontInfo : public ofTrueTypeFont {
 public:
  static constexpr int kCharacters = 128 - kFirstCharacter;

  // Arguments: the font's path and its size in points; loads at once.
  explicit tavoFontInfo(lua_State* L);
  tavoFontInfo() = default;

  // Loads the metrics and the kerning table, with progress on standard output
  // and failures logged. A failed load leaves no metrics and no table.
  bool loadFontInfo(const std::string& path, int size);

  int getWidth(lua_State* L);
  int getLeft(lua_State* L);
  int getKerning(lua_State* L);

  // Kerning in 64ths of a pixel, left index i and right index j (code - 33) at
  // i + j * 95; null until a load succeeds.
  std::unique_ptr<int32_t[]> kerningTable;

  static const char className[];
  static const ScriptBinding<tavoFontInfo>::MemberEntry methods[];
};
