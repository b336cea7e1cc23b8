#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>

#include "Headless.h"
#include "LuaDumpState.h"
#include "script/LuaXML.h"
#include "script/XmlNesting.h"

using tavotest::LuaDumpState;
using tavotest::TempDir;

namespace {

class LuaXMLTest : public ::testing::Test {
 protected:
  LuaXMLTest() {
    lua_register(lua.L, "LuaXML_ParseFile", LuaXML_ParseFile);
    lua_register(lua.L, "LuaXML_ParseString", LuaXML_ParseString);
  }

  // The text handed to the function as a Lua string (any bytes).
  std::string parseString(const std::string& text) {
    lua_pushlstring(lua.L, text.data(), text.size());
    lua_setglobal(lua.L, "input");
    return lua.run("return LuaXML_ParseString(input)");
  }
  std::string parseFile(const std::string& path) {
    lua_pushlstring(lua.L, path.data(), path.size());
    lua_setglobal(lua.L, "input");
    return lua.run("return LuaXML_ParseFile(input)");
  }

  LuaDumpState lua;
};

std::string nested(int depth, const std::string& open = "<a>", const std::string& close = "</a>") {
  std::string s;
  for (int i = 0; i < depth; ++i) s += open;
  for (int i = 0; i < depth; ++i) s += close;
  return s;
}

const char kTooDeep[] = "error: stack overflow (LuaXML_ParseNode : recursion too deep)";

TEST_F(LuaXMLTest, DocumentsBecomeNestedTables) {
  const struct {
    const char* xml;
    const char* table;
  } cases[] = {
      // Declaration, attribute, text and an empty child.
      {R"(<?xml version="1.0"?><a b="1">hi<c/></a>)", R"({1={1="hi",2={name="c"},attr={b="1"},n=2,name="a"},n=1})"},
      {R"(<?xml version="1.0"?>)", "{n=0}"},
      {R"(<?xml version="1.0"?><!-- about --><root/>)", R"({1={name="root"},n=1})"},
      // Comments and unknown constructs take no key.
      {"<a>text<!-- note --><b/></a>", R"({1={1="text",2={name="b"},n=2,name="a"},n=1})"},
      {"<!DOCTYPE a><a><?pi data?>x</a>", R"({1={1="x",n=1,name="a"},n=1})"},
      {"<a><!-- only a comment --></a>", R"({1={n=0,name="a"},n=1})"},
      {R"(<e x="1" y='two' z="a &amp; b"/>)", R"({1={attr={x="1",y="two",z="a & b"},name="e"},n=1})"},
      {"<a><![CDATA[<raw> & &amp; ]]></a>", R"({1={1="<raw> & &amp; ",n=1,name="a"},n=1})"},
      {"<a>&lt;&amp;&gt;&quot;&apos;&#65;&#x42;&#xe9;</a>", R"({1={1="<&>\34'AB)" "\xc3\xa9" R"(",n=1,name="a"},n=1})"},
      // Whitespace: runs collapse to one space, ends trimmed, blank text dropped.
      {"<a>  two \t  words\n\n here  </a>", R"({1={1="two words here",n=1,name="a"},n=1})"},
      {"<a>\n  <b/>\n  <c/>\n</a>", R"({1={1={name="b"},2={name="c"},n=2,name="a"},n=1})"},
      {"<a>x<b>y</b>z</a>", R"({1={1="x",2={1="y",n=1,name="b"},3="z",n=3,name="a"},n=1})"},
      {"<a/><b/>", R"({1={name="a"},2={name="b"},n=2})"},
      {"<a>\xc3\xa9t\xc3\xa9</a>", R"({1={1=")" "\xc3\xa9t\xc3\xa9" R"(",n=1,name="a"},n=1})"},
      // Malformed: the tree read so far.
      {"<a><b>ok</b><c>", R"({1={1={1="ok",n=1,name="b"},2={name="c"},n=2,name="a"},n=1})"},
      {"<a><b>ok</b></x>", R"({1={1={1="ok",n=1,name="b"},n=1,name="a"},n=1})"},
      {"<a x=1 x=2/>", R"({1={attr={x="1"},name="a"},n=1})"},
      {"", "{}"},
      {"   \n ", "{}"},
      {"just text", "{}"},
  };
  for (const auto& c : cases) EXPECT_EQ(parseString(c.xml), c.table) << c.xml;
  // Text stops at a zero byte, as the parser reads it.
  EXPECT_EQ(parseString(std::string("<a>x</a>\0<b/>", 13)), R"({1={1="x",n=1,name="a"},n=1})");
}

TEST_F(LuaXMLTest, ArgumentsAreChecked) {
  EXPECT_EQ(lua.run("local t = LuaXML_ParseString() return t"),
            "error: [string \"local t = LuaXML_ParseString() return t\"]:1: bad argument #1 to 'LuaXML_ParseString' "
            "(string expected, got no value)");
  EXPECT_EQ(lua.run("local t = LuaXML_ParseFile({}) return t"),
            "error: [string \"local t = LuaXML_ParseFile({}) return t\"]:1: bad argument #1 to 'LuaXML_ParseFile' "
            "(string expected, got table)");
  EXPECT_EQ(lua.run("return LuaXML_ParseString(42)"), "{}");
}

TEST_F(LuaXMLTest, FilesAreReadFromPlainPaths) {
  TempDir dir;
  dir.write("doc.xml", "\xef\xbb\xbf<?xml version=\"1.0\"?>\r\n<a k=\"v\">\r\n line\r\n</a>\r\n");
  dir.write("latin.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xe9</a>");
  dir.write("empty.xml", "");
  dir.write("broken.xml", "<a><b>");
  EXPECT_EQ(parseFile(dir.file("doc.xml")), R"({1={1="line",attr={k="v"},n=1,name="a"},n=1})");
  EXPECT_EQ(parseFile(dir.file("latin.xml")), R"({1={1="caf)" "\xe9" R"(",n=1,name="a"},n=1})");
  EXPECT_EQ(parseFile(dir.file("broken.xml")), R"({1={1={name="b"},n=1,name="a"},n=1})");
  EXPECT_EQ(parseFile(dir.file("empty.xml")), "{}");
  EXPECT_EQ(parseFile(dir.file("missing.xml")), "{}");
  EXPECT_EQ(parseFile(dir.path()), "{}");  // a folder cannot be read
}

TEST_F(LuaXMLTest, NestingIsCappedBeforeParsing) {
  TempDir dir;
  const char* measure = "local t, d = (...)[1], 0 while t do d = d + 1 t = t[1] end return d";
  auto parsedDepth = [&](const std::string& fn, const std::string& arg) {
    lua_pushlstring(lua.L, arg.data(), arg.size());
    lua_setglobal(lua.L, "input");
    return lua.run("return (function(...) " + std::string(measure) + " end)(" + fn + "(input))");
  };
  const std::string atCap = nested(kLuaXMLMaxDepth);
  const std::string overCap = nested(kLuaXMLMaxDepth + 1);
  EXPECT_EQ(parsedDepth("LuaXML_ParseString", atCap), std::to_string(kLuaXMLMaxDepth));
  EXPECT_EQ(parseString(overCap), kTooDeep);
  dir.write("at.xml", atCap);
  dir.write("over.xml", overCap);
  EXPECT_EQ(parsedDepth("LuaXML_ParseFile", dir.file("at.xml")), std::to_string(kLuaXMLMaxDepth));
  EXPECT_EQ(parseFile(dir.file("over.xml")), kTooDeep);

  // Far past what the C stack could hold, closed or not: refused, no crash.
  EXPECT_EQ(parseString(nested(200000)), kTooDeep);
  std::string unclosed;
  for (int i = 0; i < 200000; ++i) unclosed += "<a>";
  EXPECT_EQ(parseString(unclosed), kTooDeep);
  // Markup that only looks like a close tag still nests.
  EXPECT_EQ(parseString(nested(300, "<a x=\"</a>\">")), kTooDeep);
  EXPECT_EQ(parseString(nested(300, "<a>\xc3</a><a>")), kTooDeep);
  // Siblings, and markup inside comments, CDATA and attribute values, are not
  // nesting (5000 + the CDATA text + 400).
  std::string wide = "<r>";
  for (int i = 0; i < 5000; ++i) wide += "<i/>";
  wide += "<!-- " + nested(400) + " --><![CDATA[" + std::string(400 * 4, '<').replace(0, 4, "<br>") + "]]>";
  for (int i = 0; i < 400; ++i) wide += "<b t=\"<br>\">x</b>";
  wide += "</r>";
  lua_pushlstring(lua.L, wide.data(), wide.size());
  lua_setglobal(lua.L, "input");
  EXPECT_EQ(lua.run("return LuaXML_ParseString(input)[1].n"), "5401");
}

// The scan must never see less nesting than the parser builds.
TEST(XmlNesting, MatchesTheParsersTreeDepth) {
  auto treeDepth = [](const TiXmlNode* node) {
    int best = 0;
    // Iterative walk: element depth of the deepest element.
    const TiXmlNode* n = node->FirstChild();
    int depth = 1;
    while (n) {
      if (n->ToElement()) best = std::max(best, depth);
      if (n->FirstChild()) {
        n = n->FirstChild();
        ++depth;
        continue;
      }
      while (n && !n->NextSibling()) {
        n = n->Parent();
        --depth;
        if (n == node) n = nullptr;
      }
      if (n) n = n->NextSibling();
    }
    return best;
  };
  const char* docs[] = {
      "<a><b><c/></b></a>", "<a x='1'><b>t<c>u</c></b><d/></a>", "<a><b>", "<a><b></a>", "<a>\xc3</a><a>",
      "<?xml version='1.0' encoding='x'?><a>\xe9<b/></a>", "<a><!-- <b><c> --><![CDATA[<d>]]></a>",
      "<a b=\"</a>\"><c/></a>", "<a><?xml v?><b/></a>", "<a>&#x41;<b/>&#xZ;<c/></a>", "<a/><b><c/></b>",
  };
  for (const char* text : docs) {
    std::string padded(text);
    padded.append(4, '\0');
    for (TiXmlEncoding enc : {TIXML_ENCODING_UTF8, TIXML_ENCODING_UNKNOWN}) {
      TiXmlDocument doc;
      doc.Parse(padded.c_str(), nullptr, enc);
      EXPECT_EQ(xmlNestingDepth(padded.c_str(), enc, 1000), treeDepth(&doc)) << text;
    }
  }
}

}  // namespace
