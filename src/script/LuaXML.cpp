#include "script/LuaXML.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "script/XmlNesting.h"

namespace {

const char kTooDeep[] = "LuaXML_ParseNode : recursion too deep";

// The parser can step up to 3 bytes past the terminating zero inside a cut-off
// UTF-8 sequence; the padding keeps it on zeros.
constexpr std::size_t kPadding = 4;

// Parses text (cut at its first zero byte, as the parser reads it) and pushes
// the document table. Refuses, with a Lua error, a nesting deeper than the
// cap before the parser sees it.
int parseAndPush(lua_State* L, std::string text, TiXmlEncoding encoding) {
  text.append(kPadding, '\0');
  if (xmlNestingDepth(text.c_str(), encoding, kLuaXMLMaxDepth) > kLuaXMLMaxDepth) {
    std::string().swap(text);  // free it before the error unwinds past us
    return luaL_error(L, "stack overflow (%s)", kTooDeep);
  }
  TiXmlDocument doc;
  doc.Parse(text.c_str(), nullptr, encoding);  // a malformed document keeps what was read
  lua_newtable(L);
  LuaXML_ParseNode(L, &doc);
  return 1;
}

// The whole file, or nothing when it cannot be opened or read.
bool readFile(const char* path, std::string* out) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  char chunk[16384];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out->append(chunk, n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// What the parser's own file loader does before parsing: stop at the first
// zero byte and turn CR LF and lone CR into LF.
std::string normalizeLineEnds(const std::string& raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size() && raw[i]; ++i) {
    if (raw[i] == '\r') {
      out += '\n';
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else {
      out += raw[i];
    }
  }
  return out;
}

}  // namespace

void LuaXML_ParseNode(lua_State* L, TiXmlNode* node) {
  if (!node) return;
  luaL_checkstack(L, 5, kTooDeep);

  if (TiXmlElement* element = node->ToElement()) {
    lua_pushstring(L, element->Value());
    lua_setfield(L, -2, "name");
    if (const TiXmlAttribute* a = element->FirstAttribute()) {
      lua_newtable(L);
      for (; a; a = a->Next()) {
        lua_pushstring(L, a->Value());
        lua_setfield(L, -2, a->Name());
      }
      lua_setfield(L, -2, "attr");
    }
  }

  if (node->NoChildren()) return;
  int n = 0;
  for (TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
    if (child->ToText()) {
      lua_pushstring(L, child->Value());
      lua_rawseti(L, -2, ++n);
    } else if (child->ToElement()) {
      lua_newtable(L);
      LuaXML_ParseNode(L, child);
      lua_rawseti(L, -2, ++n);
    }
  }
  lua_pushnumber(L, n);
  lua_setfield(L, -2, "n");
}

int LuaXML_ParseFile(lua_State* L) {
  const char* path = luaL_checklstring(L, 1, nullptr);
  std::string raw;
  if (!readFile(path, &raw)) {
    lua_newtable(L);
    return 1;
  }
  return parseAndPush(L, normalizeLineEnds(raw), TIXML_DEFAULT_ENCODING);
}

int LuaXML_ParseString(lua_State* L) {
  std::size_t len = 0;
  const char* text = luaL_checklstring(L, 1, &len);
  return parseAndPush(L, std::string(text, strnlen(text, len)), TIXML_ENCODING_UTF8);
}
