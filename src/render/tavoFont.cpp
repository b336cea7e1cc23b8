/*
 * Script bindings on the toolkit font: load configures it, and draw lays the text out with
 * wrapText and draws each line at y plus its offset. getHeightWrap reports where wrapped text
 * ends, and getWidth and getHeight measure unwrapped text. draw and getHeightWrap read the same
 * arguments through TextArgs and share layOut, so both break lines the same way.
 */
#include "render/tavoFont.h"

#include <string>
#include <string_view>
#include <vector>

#include "render/TextWrap.h"
#include "script/ScriptArgs.h"

const char tavoFont::className[] = "tavoFont";

const ScriptBinding<tavoFont>::MemberEntry tavoFont::methods[] = {
    {"load", &tavoFont::load},         {"draw", &tavoFont::draw},     {"getHeightWrap", &tavoFont::getHeightWrap},
    {"getWidth", &tavoFont::getWidth}, {"getHeight", &tavoFont::getHeight}, {nullptr, nullptr},
};

namespace {
// The arguments draw and getHeightWrap share: text (up to its first zero
// byte), x, y, then the optional wrap width (-1: none) and line height (20).
struct TextArgs {
  std::string_view text;
  float x, y, wrapWidth, lineHeight;

  explicit TextArgs(lua_State* L)
      : text(checkString(L, 2)),
        x(checkFloat(L, 3)),
        y(checkFloat(L, 4)),
        wrapWidth(static_cast<float>(optNumber(L, 5, -1.0))),
        lineHeight(static_cast<float>(optNumber(L, 6, 20.0))) {}
};

// Fills lines with each line's start, length and offset into the text, and returns wrapText's
// result, which getHeightWrap adds to y.
float layOut(const ofTrueTypeFont& font, const TextArgs& a, std::vector<WrappedLine>& lines) {
  FontLineMeasure measure(font);
  return wrapText(a.text, a.wrapWidth, a.lineHeight, measure, lines);
}
}  // namespace

int tavoFont::load(lua_State* L) {
  const std::string path = checkString(L, 2);
  const int size = checkInt(L, 3);
  // Only a boolean counts: anything else, 0 included, means antialiased.
  const bool antiAliased = lua_isboolean(L, 4) ? lua_toboolean(L, 4) != 0 : true;
  loadFont(path, size, antiAliased, false, false, 0.3f, 0);
  return 0;
}

int tavoFont::draw(lua_State* L) {
  const TextArgs a(L);
  std::vector<WrappedLine> lines;
  layOut(*this, a, lines);
  for (const WrappedLine& line : lines) drawString(a.text.substr(line.start, line.length), a.x, a.y + line.offset);
  return 0;
}

int tavoFont::getHeightWrap(lua_State* L) {
  const TextArgs a(L);
  // Only a positive wrap width wraps; the default -1, or 0, falls back to the unwrapped height,
  // which does not include y.
  if (a.wrapWidth > 0.f) {
    std::vector<WrappedLine> lines;
    lua_pushnumber(L, double(a.y + layOut(*this, a, lines)));
  } else {
    lua_pushnumber(L, double(stringHeight(a.text)));
  }
  return 1;
}

int tavoFont::getWidth(lua_State* L) {
  lua_pushnumber(L, double(stringWidth(checkString(L, 2))));
  return 1;
}

int tavoFont::getHeight(lua_State* L) {
  lua_pushnumber(L, double(stringHeight(checkString(L, 2))));
  return 1;
}
