#include "script/LuaXML.h"

#include <tinyxml.h>

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "script/ScriptArgs.h"
#include "script/XmlNesting.h"
#include "toolkit/ofFileUtils.h"

namespace {

const char kTooDeep[] = "LuaXML_ParseNode : recursion too deep";

// The parser can step up to 3 bytes past the terminating zero inside a cut-off
// UTF-8 sequence; the padding keeps it on zeros.
constexpr std::size_t kPadding = 4;

// C stack left below the caller on this thread, or 0 when it cannot be told.
// The stack's low end is looked up once per thread (for the main thread the
// library reads /proc/self/maps to find it).
std::size_t cStackLeft() {
  thread_local const char* low = [] {
    const char* addr = nullptr;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* stack = nullptr;
      std::size_t size = 0;
      if (pthread_attr_getstack(&attr, &stack, &size) == 0) addr = static_cast<const char*>(stack);
      pthread_attr_destroy(&attr);
    }
    return addr;
  }();
  const char* sp = static_cast<const char*>(__builtin_frame_address(0));
  return low && sp > low ? static_cast<std::size_t>(sp - low) : 0;
}

// The deepest document this call can parse and convert: what the Lua stack
// allows, and what this thread's C stack holds (with room kept for the rest).
constexpr std::size_t kReserve = 256 * 1024;
int depthLimit(lua_State* L) {
  const std::size_t left = cStackLeft();
  const int luaLimit = luaXMLDepthLimit(lua_gettop(L));
  if (left == 0) return luaLimit;
  const std::size_t cLimit = left > kReserve ? (left - kReserve) / kLuaXMLStackPerLevel : 0;
  return static_cast<int>(std::min<std::size_t>(cLimit, static_cast<std::size_t>(luaLimit)));
}

// Parses text (cut at its first zero byte, as the parser reads it) and pushes
// the document table. Refuses, with the conversion's Lua error, a nesting
// deeper than this call can take before the parser sees it.
int parseAndPush(lua_State* L, std::string text, TiXmlEncoding encoding) {
  text.append(kPadding, '\0');
  const int limit = depthLimit(L);
  if (prepareXmlText(text, encoding, limit, kLuaXMLMaxAttributes) > limit) {
    std::string().swap(text);  // free it before the error unwinds past us
    return luaL_error(L, "stack overflow (%s)", kTooDeep);
  }
  TiXmlDocument doc;
  doc.Parse(text.c_str(), nullptr, encoding);  // a malformed document keeps what was read
  lua_newtable(L);
  LuaXML_ParseNode(L, &doc);
  return 1;
}

// What the parser's own file loader does before parsing: stop at the first
// zero byte and turn CR LF and lone CR into LF.
std::string normalizeLineEnds(const std::vector<uint8_t>& raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size() && raw[i]; ++i) {
    if (raw[i] == '\r') {
      out += '\n';
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else {
      out += char(raw[i]);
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
  const char* path = checkString(L, 1);
  // Like the parser's own loader, only a regular file is read, and only as
  // many bytes as its size says (a device such as /dev/zero would never end);
  // it is opened without blocking, so a named pipe is refused instead of
  // waiting for a writer. Nothing is read when it cannot be opened or read.
  std::vector<uint8_t> raw;
  if (ofReadRegularFile(path, raw) != 0) {
    lua_newtable(L);
    return 1;
  }
  return parseAndPush(L, normalizeLineEnds(raw), TIXML_DEFAULT_ENCODING);
}

int LuaXML_ParseString(lua_State* L) {
  std::size_t len = 0;
  const char* text = checkString(L, 1, &len);
  return parseAndPush(L, std::string(text, strnlen(text, len)), TIXML_ENCODING_UTF8);
}
