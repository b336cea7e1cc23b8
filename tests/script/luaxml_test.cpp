#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <tinyxml.h>

#include <string>

#include "Headless.h"
#include "LuaDumpState.h"
#include "Watchdog.h"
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

// Depth of the first-child chain of the result: how deep the document went.
const char kMeasure[] = "local t, d = (...)[1], 0 while t do d = d + 1 t = t[1] end return d";

TEST_F(LuaXMLTest, NestingGoesAsDeepAsTheLuaStackAllows) {
  TempDir dir;
  auto parsedDepth = [&](const std::string& fn, const std::string& arg) {
    lua_pushlstring(lua.L, arg.data(), arg.size());
    lua_setglobal(lua.L, "input");
    return lua.run("return (function(...) " + std::string(kMeasure) + " end)(" + fn + "(input))");
  };
  // Called from a Lua function, the C function's stack holds its one argument.
  const int limit = kLuaXMLMaxDepth;
  ASSERT_EQ(limit, luaXMLDepthLimit(1));
  ASSERT_GT(limit, 7900);
  const std::string atLimit = nested(limit);
  const std::string overLimit = nested(limit + 1);
  EXPECT_EQ(parsedDepth("LuaXML_ParseString", nested(4000)), "4000");
  EXPECT_EQ(parsedDepth("LuaXML_ParseString", atLimit), std::to_string(limit));
  EXPECT_EQ(parseString(overLimit), kTooDeep);
  dir.write("at.xml", atLimit);
  dir.write("over.xml", overLimit);
  EXPECT_EQ(parsedDepth("LuaXML_ParseFile", dir.file("at.xml")), std::to_string(limit));
  EXPECT_EQ(parseFile(dir.file("over.xml")), kTooDeep);

  // Past the limit the conversion itself would fail the same way: the
  // refusal before parsing keeps its message.
  lua_newtable(lua.L);
  TiXmlDocument doc;
  std::string deep = nested(limit + 1);
  doc.Parse(deep.c_str());
  lua_pushcfunction(lua.L, [](lua_State* L) {
    lua_newtable(L);
    LuaXML_ParseNode(L, static_cast<TiXmlNode*>(lua_touserdata(L, 1)));
    return 1;
  });
  lua_pushlightuserdata(lua.L, &doc);
  ASSERT_NE(lua_pcall(lua.L, 1, 1, 0), 0);
  EXPECT_EQ(std::string("error: ") + lua_tostring(lua.L, -1), kTooDeep);
  lua_pop(lua.L, 2);

  // Far past what any stack could hold, closed or not: refused, no crash.
  EXPECT_EQ(parseString(nested(200000)), kTooDeep);
  std::string unclosed;
  for (int i = 0; i < 200000; ++i) unclosed += "<a>";
  EXPECT_EQ(parseString(unclosed), kTooDeep);
  // Markup that only looks like a close tag still nests.
  EXPECT_EQ(parseString(nested(limit + 1, "<a x=\"</a>\">")), kTooDeep);
  EXPECT_EQ(parseString(nested(limit + 1, "<a>\xc3</a><a>")), kTooDeep);
  // Siblings, and markup inside comments, CDATA and attribute values, are not
  // nesting (5000 + the CDATA text + 400).
  std::string wide = "<r>";
  for (int i = 0; i < 5000; ++i) wide += "<i/>";
  const std::string tooDeep = nested(limit + 10);
  wide += "<!-- " + tooDeep + " --><![CDATA[" + std::string(tooDeep.size(), '<').replace(0, 4, "<br>") + "]]>";
  for (int i = 0; i < 400; ++i) wide += "<b t=\"<br>\">x</b>";
  wide += "</r>";
  lua_pushlstring(lua.L, wide.data(), wide.size());
  lua_setglobal(lua.L, "input");
  EXPECT_EQ(lua.run("return LuaXML_ParseString(input)[1].n"), "5401");
}

// A thread whose stack cannot hold the parser's recursion refuses the
// document instead of overflowing; with enough stack it parses it.
TEST(LuaXMLStack, AThreadParsesWhatItsStackHolds) {
  const int depth = 4000;
  struct Job {
    std::string result;
  };
  auto runOn = [&](std::size_t stackSize) {
    Job job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stackSize);
    pthread_t thread;
    auto body = [](void* arg) -> void* {
      auto* j = static_cast<Job*>(arg);
      LuaDumpState lua;
      lua_register(lua.L, "LuaXML_ParseString", LuaXML_ParseString);
      lua_pushstring(lua.L, nested(4000).c_str());
      lua_setglobal(lua.L, "input");
      j->result = lua.run("return (function(...) " + std::string(kMeasure) + " end)(LuaXML_ParseString(input))");
      return nullptr;
    };
    EXPECT_EQ(pthread_create(&thread, &attr, body, &job), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    return job.result;
  };
  const std::string tooDeep = std::string(kTooDeep).substr(7);  // after "error: "
  EXPECT_NE(runOn(512 * 1024).find(tooDeep), std::string::npos);
  // A thread's default stack (8 MB here) is plenty; it needs depth * kLuaXMLStackPerLevel
  // plus 256 KB beyond what the thread already uses (and, under a sanitizer, holds).
  EXPECT_EQ(runOn(8 * 1024 * 1024), std::to_string(depth));
}

TEST_F(LuaXMLTest, AnElementWithTooManyAttributesIsWhereTheParseStops) {
  auto element = [](const char* name, int attributes) {
    std::string e = std::string("<") + name;
    for (int i = 0; i < attributes; ++i) e += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    return e + "/>";
  };
  // At the bound: read whole.
  lua_pushstring(lua.L, ("<r><x/>" + element("e", kLuaXMLMaxAttributes) + "</r>").c_str());
  lua_setglobal(lua.L, "input");
  EXPECT_EQ(lua.run("local e = LuaXML_ParseString(input)[1][2] local n = 0 for _ in pairs(e.attr) do n = n + 1 end "
                    "return n, e.attr.a255"),
            std::to_string(kLuaXMLMaxAttributes) + ", \"255\"");
  // One more: as if the document ended there, what came before it kept.
  EXPECT_EQ(parseString("<r><x/>" + element("e", kLuaXMLMaxAttributes + 1) + "<y/></r>"),
            R"({1={1={name="x"},n=1,name="r"},n=1})");
  // 200,000 attributes (never ends in the parser): at once.
  EXPECT_EQ(parseString("<r>" + element("e", 200000) + "</r>"), R"({1={name="r"},n=1})");
}

TEST_F(LuaXMLTest, DoctypesAreSkippedWhole) {
  const std::string body = R"(<a k="v">x<b/></a>)";
  const std::string table = R"({1={1="x",2={name="b"},attr={k="v"},n=2,name="a"},n=1})";
  const char* doctypes[] = {
      "",
      "<!DOCTYPE a>",
      R"(<!DOCTYPE a PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd">)",
      R"(<!DOCTYPE a SYSTEM "a>b.dtd">)",
      "<!DOCTYPE a [ <!ELEMENT a (#PCDATA|b)*> <!ATTLIST a k CDATA #IMPLIED> ]>",
      "<!DOCTYPE a [\n  <!ENTITY gt2 \">>\">\n  <!ENTITY q '\"]>'>\n]>",
      "<!DOCTYPE a SYSTEM \"a.dtd\" [ <!-- a > comment ] --> <?pi ]> ?> <!ENTITY % p \"x\"> %p; ]  >",
  };
  for (const char* doctype : doctypes) {
    SCOPED_TRACE(doctype);
    EXPECT_EQ(parseString(std::string("<?xml version=\"1.0\"?>\n") + doctype + "\n" + body), table);
    EXPECT_EQ(parseString(std::string(doctype) + body), table);
  }
  // An unterminated one is left to the parser, which ends it at its first '>'.
  EXPECT_EQ(parseString("<!DOCTYPE a [ <!ENTITY e \"x\">" + body), table);
  EXPECT_EQ(parseString("<!DOCTYPE a [ <!ENTITY e \"x>\">" + body), "{n=0}");
  TempDir dir;
  dir.write("doc.xml", std::string("<!DOCTYPE a [\r\n<!ENTITY e \"]>\">\r\n]>\r\n") + body);
  EXPECT_EQ(parseFile(dir.file("doc.xml")), table);
}

TEST_F(LuaXMLTest, OnlyRegularFilesAreRead) {
  EXPECT_EQ(parseFile("/dev/zero"), "{}");
  EXPECT_EQ(parseFile("/dev/null"), "{}");
  EXPECT_EQ(parseFile("/proc/self/status"), "{}");  // sized 0: nothing, as the parser's own loader
  // A named pipe is refused at once, not waited on for a writer.
  TempDir dir;
  const std::string fifo = dir.file("pipe.xml");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  tavotest::Watchdog watch("LuaXML_ParseFile of a named pipe", std::chrono::seconds(10));
  EXPECT_EQ(parseFile(fifo), "{}");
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
      EXPECT_EQ(xmlPrescan(padded.c_str(), enc, 1000, 1000).depth, treeDepth(&doc)) << text;
    }
  }
}

}  // namespace
