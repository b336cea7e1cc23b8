#include "render/tavoFontInfo.h"

#include <cstdio>
#include <string>

#include "script/ScriptArgs.h"
#include "toolkit/ofFreeType.h"
#include "toolkit/ofLog.h"
#include "toolkit/ofUtils.h"

const char tavoFontInfo::className[] = "tavoFontInfo";

const ScriptBinding<tavoFontInfo>::MemberEntry tavoFontInfo::methods[] = {
    {"getWidth", &tavoFontInfo::getWidth},
    {"getLeft", &tavoFontInfo::getLeft},
    {"getKerning", &tavoFontInfo::getKerning},
    {nullptr, nullptr},
};

tavoFontInfo::tavoFontInfo(lua_State* L) {
  const std::string path = checkString(L, 1);
  const int size = checkInt(L, 2);
  loadFontInfo(path, size);
}

bool tavoFontInfo::loadFontInfo(const std::string& path, int size) {
  std::printf("loading font\n");
  std::fflush(stdout);
  kerningTable.reset();
  beginLoad(path, size, true, false, false, 0.3f, kDefaultDpi);

  ofFreeTypeSession ft;  // released however the load ends
  if (!openFace(ft)) return false;
  ofLogError(ofVAArgsToString("FT_HAS_KERNING ? %i", int(ft.face->face_flags & FT_FACE_FLAG_KERNING)));

  // The bound the drawn font's texture sets: a size it could not draw is
  // refused here too, before its glyphs are rendered.
  GlyphTextureBound bound;
  cps.assign(std::size_t(kCharacters), charProps{});
  for (int i = 0; i < kCharacters; ++i) {  // metrics only; no pixels are kept
    loadGlyph(ft.face, i);
    if (!bound.addOutline(ft.face)) return refuseGlyphs(bound.side());
    renderGlyph(ft.face, i, true);
  }

  FT_UInt glyphs[kCharacters];
  for (int i = 0; i < kCharacters; ++i) glyphs[i] = FT_Get_Char_Index(ft.face, FT_ULong(kFirstCharacter + i));
  kerningTable = std::make_unique<int32_t[]>(std::size_t(kCharacters) * kCharacters);
  for (int i = 0; i < kCharacters; ++i) {
    for (int j = 0; j < kCharacters; ++j) {
      FT_Vector k{0, 0};
      FT_Get_Kerning(ft.face, glyphs[i], glyphs[j], FT_KERNING_DEFAULT, &k);
      kerningTable[std::size_t(i + j * kCharacters)] = int32_t(k.x);
      if (k.x != 0) std::printf("kerning %i, %i : %ld, %ld\n", int(glyphs[i]), int(glyphs[j]), long(k.x), long(k.y));
    }
  }
  std::fflush(stdout);
  bLoadedOk = true;
  return true;
}

namespace {
// The entry of a character code in the metrics: codes below 33 read code 33
// (the fraction dropped, negatives made 0); codes past the table read nothing.
const charProps* entryFor(const std::vector<charProps>& cps, double code) {
  const uint32_t index = truncToUint32(code - ofTrueTypeFont::kFirstCharacter);
  return index < cps.size() ? &cps[index] : nullptr;
}

// A code of the kerning table as its index, or -1 outside 33 to 127.
int kerningIndex(double code) {
  const int c = truncToInt(code);
  return c >= ofTrueTypeFont::kFirstCharacter && c < ofTrueTypeFont::kFirstCharacter + tavoFontInfo::kCharacters
             ? c - ofTrueTypeFont::kFirstCharacter
             : -1;
}
}  // namespace

int tavoFontInfo::getWidth(lua_State* L) {
  const charProps* p = entryFor(cps, checkNumber(L, 2));
  lua_pushnumber(L, p ? p->width : 0);
  return 1;
}

int tavoFontInfo::getLeft(lua_State* L) {
  const charProps* p = entryFor(cps, checkNumber(L, 2));
  lua_pushnumber(L, p ? p->leftExtent : 0);
  return 1;
}

int tavoFontInfo::getKerning(lua_State* L) {
  const int i = kerningIndex(checkNumber(L, 2));
  const int j = kerningIndex(checkNumber(L, 3));
  lua_pushnumber(L, kerningTable && i >= 0 && j >= 0 ? kerningTable[std::size_t(i + j * kCharacters)] : 0);
  return 1;
}
