// LuaXML_ParseString on arbitrary bytes: it must hand back a table or the
// recursion error, never crash; and the nesting pre-scan must never report
// less depth than the tree TinyXML actually builds (in both encodings the
// functions use).
#include <lua.hpp>
#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "script/LuaXML.h"
#include "script/XmlNesting.h"

namespace {

lua_State* state() {
  static lua_State* L = [] {
    lua_State* s = luaL_newstate();
    luaL_openlibs(s);
    lua_register(s, "LuaXML_ParseString", LuaXML_ParseString);
    return s;
  }();
  return L;
}

int treeDepth(const TiXmlNode* root) {
  int best = 0, depth = 1;
  const TiXmlNode* n = root->FirstChild();
  while (n) {
    if (n->ToElement()) best = std::max(best, depth);
    if (n->FirstChild()) {
      n = n->FirstChild();
      ++depth;
      continue;
    }
    while (n && n != root && !n->NextSibling()) {
      n = n->Parent();
      --depth;
    }
    n = (n && n != root) ? n->NextSibling() : nullptr;
  }
  return best;
}

void checkScan(std::string padded, TiXmlEncoding enc) {
  // As LuaXML parses: DOCTYPEs blanked, cut before an element with too many attributes.
  const int scanned = prepareXmlText(padded, enc, 1 << 20, kLuaXMLMaxAttributes);
  if (scanned > 2000) return;  // too deep to parse here
  TiXmlDocument doc;
  doc.Parse(padded.c_str(), nullptr, enc);
  const int real = treeDepth(&doc);
  if (real > scanned) {
    std::fprintf(stderr, "scan saw depth %d, parser built %d\n", scanned, real);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  std::string padded(text, strnlen(text, size));
  padded.append(4, '\0');
  checkScan(padded, TIXML_ENCODING_UTF8);
  checkScan(padded, TIXML_ENCODING_UNKNOWN);

  lua_State* L = state();
  lua_getglobal(L, "LuaXML_ParseString");
  lua_pushlstring(L, text, size);
  if (lua_pcall(L, 1, 1, 0) == 0) {
    if (!lua_istable(L, -1)) std::abort();
  } else {
    const char* msg = lua_tostring(L, -1);
    if (!msg || !std::strstr(msg, "LuaXML_ParseNode : recursion too deep")) {
      std::fprintf(stderr, "unexpected error: %s\n", msg ? msg : "(not a string)");
      std::abort();
    }
  }
  lua_settop(L, 0);
  return 0;
}
