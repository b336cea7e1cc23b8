#include "script/XmlNesting.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// Derives from TiXmlBase only to reach its tokenizer helpers, so every step
// here moves through the text exactly as the parser's own code does. The
// nodes that cannot hold elements (text, CDATA, comments, declarations,
// unknown tags) are read by the library's own Parse of a throw-away node.
class NestingScan : private TiXmlBase {
 public:
  static int run(const char* p, TiXmlEncoding encoding, int limit);

 private:
  enum class Kind { none, declaration, comment, cdata, unknown, element };

  // The node kind the parser would create at p.
  static Kind identify(const char* p, TiXmlEncoding enc) {
    p = SkipWhiteSpace(p, enc);
    if (!p || !*p || *p != '<') return Kind::none;
    if (StringEqual(p, "<?xml", true, enc)) return Kind::declaration;
    if (StringEqual(p, "<!--", false, enc)) return Kind::comment;
    if (StringEqual(p, "<![CDATA[", false, enc)) return Kind::cdata;
    if (StringEqual(p, "<!", false, enc)) return Kind::unknown;
    if (IsAlpha(static_cast<unsigned char>(p[1]), enc) || p[1] == '_') return Kind::element;
    return Kind::unknown;
  }

  // A node that holds no elements; null where the parser gives up.
  static const char* leaf(Kind kind, const char* p, TiXmlEncoding enc, std::string* declEncoding) {
    switch (kind) {
      case Kind::declaration: {
        TiXmlDeclaration decl;
        p = decl.Parse(p, nullptr, enc);
        if (declEncoding) *declEncoding = decl.Encoding();
        return p;
      }
      case Kind::comment: {
        TiXmlComment comment;
        return comment.Parse(p, nullptr, enc);
      }
      case Kind::cdata: {
        TiXmlText text("");
        text.SetCDATA(true);
        return text.Parse(p, nullptr, enc);
      }
      default: {
        TiXmlUnknown unknown;
        return unknown.Parse(p, nullptr, enc);
      }
    }
  }

  // An element's start tag up to its '>' (open, *open set) or its "/>" (done).
  // Returns the position after it, or null where the parser gives up.
  static const char* startTag(const char* p, TiXmlEncoding enc, std::string* endTag, bool* open) {
    p = SkipWhiteSpace(p, enc);
    if (!p || !*p || *p != '<') return nullptr;
    p = SkipWhiteSpace(p + 1, enc);
    if (!p) return nullptr;
    std::string name;
    p = ReadName(p, &name, enc);
    if (!p || !*p) return nullptr;
    *endTag = "</" + name;
    std::unordered_set<std::string> names;
    while (p && *p) {
      p = SkipWhiteSpace(p, enc);
      if (!p || !*p) return nullptr;
      if (*p == '/') {
        ++p;
        if (*p != '>') return nullptr;
        *open = false;
        return p + 1;
      }
      if (*p == '>') {
        *open = true;
        return p + 1;
      }
      TiXmlAttribute attribute;
      p = attribute.Parse(p, nullptr, enc);
      if (!p || !*p) return nullptr;
      if (!names.insert(attribute.NameTStr()).second) return nullptr;  // repeated attribute
    }
    return nullptr;
  }

  // One element at p and everything inside it, with an explicit stack in
  // place of the parser's recursion. Returns the position after it or null.
  static const char* element(const char* p, TiXmlEncoding enc, int limit, int* maxDepth) {
    std::vector<std::string> open;  // end tags of the elements whose content is being read
    for (;;) {
      // p is at the start of an element.
      *maxDepth = std::max(*maxDepth, static_cast<int>(open.size()) + 1);
      if (*maxDepth > limit) return nullptr;
      std::string endTag;
      bool hasContent = false;
      p = startTag(p, enc, &endTag, &hasContent);
      if (!p) return nullptr;
      if (hasContent) {
        open.push_back(std::move(endTag));
      } else if (open.empty()) {
        return p;
      }
      // The content of the innermost open element, until a child element
      // starts (back to the top) or the outermost one ends.
      for (;;) {
        const char* withWhiteSpace = p;
        p = SkipWhiteSpace(p, enc);
        if (!p || !*p) return nullptr;
        if (*p != '<') {
          TiXmlText text("");
          p = text.Parse(TiXmlBase::IsWhiteSpaceCondensed() ? p : withWhiteSpace, nullptr, enc);
          continue;
        }
        if (StringEqual(p, "</", false, enc)) {
          const std::string& tag = open.back();
          if (!StringEqual(p, tag.c_str(), false, enc)) return nullptr;
          p = SkipWhiteSpace(p + tag.size(), enc);
          if (!p || !*p || *p != '>') return nullptr;
          ++p;
          open.pop_back();
          if (open.empty()) return p;
          continue;
        }
        const Kind kind = identify(p, enc);
        if (kind == Kind::element) break;
        p = leaf(kind, p, enc, nullptr);
      }
    }
  }
};

int NestingScan::run(const char* p, TiXmlEncoding enc, int limit) {
  int maxDepth = 0;
  if (!p || !*p) return 0;
  if (enc == TIXML_ENCODING_UNKNOWN) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    if (u[0] == 0xefu && u[1] == 0xbbu && u[2] == 0xbfu) enc = TIXML_ENCODING_UTF8;
  }
  p = SkipWhiteSpace(p, enc);
  while (p && *p) {
    const Kind kind = identify(p, enc);
    if (kind == Kind::none) break;
    if (kind == Kind::element) {
      p = element(p, enc, limit, &maxDepth);
      if (maxDepth > limit) break;
    } else {
      std::string declEncoding;
      p = leaf(kind, p, enc, &declEncoding);
      // A declaration at the top fixes the encoding for the rest, as in the parser.
      if (kind == Kind::declaration && enc == TIXML_ENCODING_UNKNOWN) {
        const char* e = declEncoding.c_str();
        if (!*e || StringEqual(e, "UTF-8", true, TIXML_ENCODING_UNKNOWN) ||
            StringEqual(e, "UTF8", true, TIXML_ENCODING_UNKNOWN))
          enc = TIXML_ENCODING_UTF8;
        else
          enc = TIXML_ENCODING_LEGACY;
      }
    }
    p = SkipWhiteSpace(p, enc);
  }
  return maxDepth;
}

}  // namespace

int xmlNestingDepth(const char* text, TiXmlEncoding encoding, int limit) {
  return NestingScan::run(text, encoding, limit);
}
