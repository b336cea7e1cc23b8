#pragma once
#include <tinyxml.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// What TinyXML would make of a text, found before it sees the text, by walking
// it exactly as TinyXML's parser does, but iteratively and without building a
// tree. Three things TinyXML gets wrong are found this way:
// - it parses and frees element trees recursively, without a limit, so a
//   deeply nested document overflows the C stack;
// - it looks up every new attribute among the element's earlier ones, so one
//   element with tens of thousands of attributes takes seconds to minutes;
// - it ends a DOCTYPE at its first '>', also inside an internal subset
//   ("<!DOCTYPE a [ <!ENTITY e '>'> ]>"), and then drops the rest of the
//   document without a word.
struct XmlPrescan {
  // The depth of the element tree parsing would build (counting every
  // element the parser starts, also in a document it then gives up on); the
  // walk stops as soon as it exceeds the depth limit.
  int depth = 0;
  // Where the first element with more attributes than allowed starts: the
  // parse takes the text before it, as if the document were cut there.
  std::size_t cut = std::string::npos;
  // DOCTYPE declarations at the document's level, each from the end of
  // "<!DOCTYPE" to its closing '>' (excluded).
  std::vector<std::pair<std::size_t, std::size_t>> doctypes;
};

// text must stay readable for at least 4 bytes past its terminating zero (the
// parser can step over the terminator inside a cut-off UTF-8 sequence).
XmlPrescan xmlPrescan(const char* text, TiXmlEncoding encoding, int depthLimit, int maxAttributes);

// Prescans text (zero-padded as above) and readies it for TinyXML: each
// DOCTYPE's content is blanked (newlines kept), so the parser steps over the
// whole declaration and skips it as it skips any DOCTYPE, and the text is cut
// before an element with too many attributes. Returns the depth found.
int prepareXmlText(std::string& text, TiXmlEncoding encoding, int depthLimit, int maxAttributes);
