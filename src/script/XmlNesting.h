#pragma once
#include <tinyxml.h>

// TinyXML parses and frees element trees recursively, without a limit, so a
// deeply nested document overflows the C stack. This walks the text exactly as
// TinyXML's parser does, but iteratively and without building a tree, and
// returns the depth of the element tree that parsing it would build (counting
// every element the parser starts, also in a document it then gives up on).
// It stops and returns a value above limit as soon as the depth exceeds limit.
// text must stay readable for at least 4 bytes past its terminating zero (the
// parser can step over the terminator inside a cut-off UTF-8 sequence).
int xmlNestingDepth(const char* text, TiXmlEncoding encoding, int limit);
