#include "script/XmlNesting.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// TiXmlBase's tokenizer helpers, so every step of the scan moves through the
// text exactly as the parser's own code does.
struct T : private TiXmlBase {
  using TiXmlBase::IsAlpha;
  using TiXmlBase::ReadName;
  using TiXmlBase::SkipWhiteSpace;
  using TiXmlBase::StringEqual;
};

// The nodes that cannot hold elements (text, CDATA, comments, declarations,
// unknown tags) are read by the library's own Parse of a throw-away node.
class NestingScan {
 public:
  NestingScan(const char* text, TiXmlEncoding encoding, int depthLimit, int maxAttributes)
      : text_(text), enc_(encoding), limit_(depthLimit), maxAttributes_(maxAttributes) {}
  XmlPrescan run();

 private:
  enum class Kind { none, declaration, comment, cdata, unknown, element };

  // The node kind the parser would create at p.
  Kind identify(const char* p) const {
    p = T::SkipWhiteSpace(p, enc_);
    if (!p || !*p || *p != '<') return Kind::none;
    if (T::StringEqual(p, "<?xml", true, enc_)) return Kind::declaration;
    if (T::StringEqual(p, "<!--", false, enc_)) return Kind::comment;
    if (T::StringEqual(p, "<![CDATA[", false, enc_)) return Kind::cdata;
    if (T::StringEqual(p, "<!", false, enc_)) return Kind::unknown;
    if (T::IsAlpha(static_cast<unsigned char>(p[1]), enc_) || p[1] == '_') return Kind::element;
    return Kind::unknown;
  }

  // A node that holds no elements; null where the parser gives up.
  const char* leaf(Kind kind, const char* p, std::string* declEncoding) const {
    switch (kind) {
      case Kind::declaration: {
        TiXmlDeclaration decl;
        p = decl.Parse(p, nullptr, enc_);
        if (declEncoding) *declEncoding = decl.Encoding();
        return p;
      }
      case Kind::comment: {
        TiXmlComment comment;
        return comment.Parse(p, nullptr, enc_);
      }
      case Kind::cdata: {
        TiXmlText text("");
        text.SetCDATA(true);
        return text.Parse(p, nullptr, enc_);
      }
      default: {
        TiXmlUnknown unknown;
        return unknown.Parse(p, nullptr, enc_);
      }
    }
  }

  // The closing '>' of a DOCTYPE whose name follows at p, stepping over quoted
  // literals and the internal subset (with its own literals, comments and
  // processing instructions); null when the text ends first.
  static const char* doctypeEnd(const char* p) {
    auto skipQuoted = [](const char* q) -> const char* {
      const char* close = std::strchr(q + 1, *q);
      return close ? close + 1 : nullptr;
    };
    auto skipTo = [](const char* q, const char* end) -> const char* {
      const char* found = std::strstr(q, end);
      return found ? found + std::strlen(end) : nullptr;
    };
    while (p && *p) {
      if (*p == '>') return p;
      if (*p == '"' || *p == '\'') {
        p = skipQuoted(p);
      } else if (*p == '[') {
        ++p;
        while (p && *p && *p != ']') {
          if (*p == '"' || *p == '\'')
            p = skipQuoted(p);
          else if (std::strncmp(p, "<!--", 4) == 0)
            p = skipTo(p + 4, "-->");
          else if (std::strncmp(p, "<?", 2) == 0)
            p = skipTo(p + 2, "?>");
          else
            ++p;
        }
        if (p && *p == ']') ++p;
      } else {
        ++p;
      }
    }
    return nullptr;
  }

  // An element's start tag up to its '>' (open, *open set) or its "/>" (done).
  // Returns the position after it, or null where the parser gives up or the
  // element has too many attributes (then the scan stops).
  const char* startTag(const char* p, std::string* endTag, bool* open) {
    p = T::SkipWhiteSpace(p, enc_);
    if (!p || !*p || *p != '<') return nullptr;
    const char* start = p;
    p = T::SkipWhiteSpace(p + 1, enc_);
    if (!p) return nullptr;
    std::string name;
    p = T::ReadName(p, &name, enc_);
    if (!p || !*p) return nullptr;
    *endTag = "</" + name;
    std::unordered_set<std::string> names;
    while (p && *p) {
      p = T::SkipWhiteSpace(p, enc_);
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
      if (static_cast<int>(names.size()) >= maxAttributes_) {
        result_.cut = static_cast<std::size_t>(start - text_);
        stop_ = true;
        return nullptr;
      }
      TiXmlAttribute attribute;
      p = attribute.Parse(p, nullptr, enc_);
      if (!p || !*p) return nullptr;
      if (!names.insert(attribute.NameTStr()).second) return nullptr;  // repeated attribute
    }
    return nullptr;
  }

  // One element at p and everything inside it, with an explicit stack in
  // place of the parser's recursion. Returns the position after it or null.
  const char* element(const char* p) {
    std::vector<std::string> open;  // end tags of the elements whose content is being read
    for (;;) {
      // p is at the start of an element.
      result_.depth = std::max(result_.depth, static_cast<int>(open.size()) + 1);
      if (result_.depth > limit_) {
        stop_ = true;
        return nullptr;
      }
      std::string endTag;
      bool hasContent = false;
      p = startTag(p, &endTag, &hasContent);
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
        p = T::SkipWhiteSpace(p, enc_);
        if (!p || !*p) return nullptr;
        if (*p != '<') {
          TiXmlText text("");
          p = text.Parse(TiXmlBase::IsWhiteSpaceCondensed() ? p : withWhiteSpace, nullptr, enc_);
          continue;
        }
        if (T::StringEqual(p, "</", false, enc_)) {
          const std::string& tag = open.back();
          if (!T::StringEqual(p, tag.c_str(), false, enc_)) return nullptr;
          p = T::SkipWhiteSpace(p + tag.size(), enc_);
          if (!p || !*p || *p != '>') return nullptr;
          ++p;
          open.pop_back();
          if (open.empty()) return p;
          continue;
        }
        const Kind kind = identify(p);
        if (kind == Kind::element) break;
        p = leaf(kind, p, nullptr);
      }
    }
  }

  const char* const text_;
  TiXmlEncoding enc_;
  const int limit_;
  const int maxAttributes_;
  XmlPrescan result_;
  bool stop_ = false;  // too deep, or an element with too many attributes
};

XmlPrescan NestingScan::run() {
  const char* p = text_;
  if (!p || !*p) return result_;
  if (enc_ == TIXML_ENCODING_UNKNOWN) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    if (u[0] == 0xefu && u[1] == 0xbbu && u[2] == 0xbfu) enc_ = TIXML_ENCODING_UTF8;
  }
  p = T::SkipWhiteSpace(p, enc_);
  while (p && *p && !stop_) {
    const Kind kind = identify(p);
    if (kind == Kind::none) break;
    if (kind == Kind::element) {
      p = element(p);
    } else if (kind == Kind::unknown && T::StringEqual(p, "<!DOCTYPE", false, enc_) && doctypeEnd(p + 9)) {
      // Blanked before parsing, the whole declaration is one unknown node.
      const char* end = doctypeEnd(p + 9);
      result_.doctypes.emplace_back(static_cast<std::size_t>(p + 9 - text_), static_cast<std::size_t>(end - text_));
      p = end + 1;
    } else {
      std::string declEncoding;
      p = leaf(kind, p, &declEncoding);
      // A declaration at the top fixes the encoding for the rest, as in the parser.
      if (kind == Kind::declaration && enc_ == TIXML_ENCODING_UNKNOWN) {
        const char* e = declEncoding.c_str();
        if (!*e || T::StringEqual(e, "UTF-8", true, TIXML_ENCODING_UNKNOWN) ||
            T::StringEqual(e, "UTF8", true, TIXML_ENCODING_UNKNOWN))
          enc_ = TIXML_ENCODING_UTF8;
        else
          enc_ = TIXML_ENCODING_LEGACY;
      }
    }
    p = T::SkipWhiteSpace(p, enc_);
  }
  return result_;
}

}  // namespace

XmlPrescan xmlPrescan(const char* text, TiXmlEncoding encoding, int depthLimit, int maxAttributes) {
  return NestingScan(text, encoding, depthLimit, maxAttributes).run();
}

int prepareXmlText(std::string& text, TiXmlEncoding encoding, int depthLimit, int maxAttributes) {
  const XmlPrescan scan = xmlPrescan(text.c_str(), encoding, depthLimit, maxAttributes);
  for (const auto& [from, to] : scan.doctypes)
    for (std::size_t i = from; i < to; ++i)
      if (text[i] != '\n') text[i] = ' ';
  if (scan.cut != std::string::npos) text[scan.cut] = '\0';
  return scan.depth;
}
