// Lua values to the platform's object model and back: arrays and
// dictionaries, what becomes null or nil, text that is not UTF-8, and tables
// that nest without end.
#include <gtest/gtest.h>

#include <string>

#include "LuaTestState.h"
#include "platform/BackendObject.h"
#include "services/LuaFoundation.h"

namespace {

// The value with its kinds visible: arrays in [], dictionaries in {} with
// number keys marked #, strings quoted, booleans as true/false.
std::string dump(const FValue& v) {
  switch (v.kind()) {
    case FValue::Kind::Nil:
      return "nil";
    case FValue::Kind::Null:
      return "null";
    case FValue::Kind::Bool:
      return v.asBool() ? "true" : "false";
    case FValue::Kind::Number:
      return numberText(v.asNumber());
    case FValue::Kind::String:
      return "\"" + v.asString() + "\"";
    case FValue::Kind::Array: {
      std::string s = "[";
      for (const auto& e : v.asArray()) s += (s.size() > 1 ? ", " : "") + dump(e);
      return s + "]";
    }
    case FValue::Kind::Dictionary: {
      std::string s = "{";
      for (const auto& [k, e] : v.asDictionary()) {
        if (s.size() > 1) s += ", ";
        s += (k.kind() == FValue::Kind::Number ? "#" : "") + dump(k) + ": " + dump(e);
      }
      return s + "}";
    }
    case FValue::Kind::Date:
      return "date";
    case FValue::Kind::ObjectRef:
      return "object";
  }
  return "?";
}

// Runs the chunk, converts what it returns; the stack must end as it began.
std::string converted(tavotest::LuaTestState& lua, const std::string& expr) {
  lua_State* L = lua.L;
  lua_pushnil(L);  // something below, so a wrong index would show
  if (luaL_loadstring(L, ("return " + expr).c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
    std::string err = lua_tostring(L, -1);
    lua_settop(L, 0);
    return "load error: " + err;
  }
  const int top = lua_gettop(L);
  const std::string out = dump(luaToFoundation(L, -1));
  EXPECT_EQ(lua_gettop(L), top) << expr;
  lua_settop(L, 0);
  return out;
}

TEST(LuaToFoundation, ConvertsEachKindOfValue) {
  tavotest::LuaTestState lua;
  const struct {
    const char* lua;
    const char* want;
  } cases[] = {
      {"{10, 20, 30}", "[10, 20, 30]"},
      {"{10, 20, 30, n = 3}", "[10, 20, 30, 3]"},  // the count stays, as the last element
      {"{}", "[]"},
      {"{'a', nil, 'c'}", "{#1: \"a\", #3: \"c\"}"},
      {"{x = 1}", "{\"x\": 1}"},
      {"{n = 'x'}", "{\"n\": \"x\"}"},  // "n" counts only with a number
      {"{[2] = 'b'}", "{#2: \"b\"}"},
      {"{1.5}", "[1.5]"},
      {"{a = {1, {b = true}}}", "{\"a\": [1, {\"b\": true}]}"},
      {"true", "true"},
      {"false", "false"},
      {"2.75", "2.75"},
      {"nil", "null"},
      {"print", "null"},
      {"{print, coroutine.create(print)}", "[null, null]"},
      {"'Zo\\195\\171'", "\"Zoë\""},
      {"'a\\0b'", "\"a\""},  // up to the first NUL
      // Ill-formed UTF-8 becomes U+FFFD, in values and keys alike.
      {"'x\\255y'", "\"x\xEF\xBF\xBDy\""},
      {"'\\237\\160\\128'", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate, byte by byte
      {"{['\\192k'] = '\\226\\130'}", "{\"\xEF\xBF\xBDk\": \"\xEF\xBF\xBD\"}"},
      // The same table twice is no cycle.
      {"(function() local s = {1} return {s, s} end)()", "[[1], [1]]"},
  };
  for (const auto& c : cases) EXPECT_EQ(converted(lua, c.lua), c.want) << c.lua;
}

// Keys that are equal as values are one key (the later entry wins); a
// boolean true and the number 1 are equal numbers.
TEST(LuaToFoundation, EqualKeysAreOneEntry) {
  tavotest::LuaTestState lua;
  const std::string out = converted(lua, "{[2] = 'two', [true] = 'yes', x = 1}");
  // Lua's traversal order is its own; look at the pieces.
  EXPECT_NE(out.find("#2: \"two\""), std::string::npos) << out;
  EXPECT_NE(out.find("true: \"yes\""), std::string::npos) << out;
  lua.run("k1, k2 = {}, {}");
  const std::string tables = converted(lua, "{[k1] = 1, [k2] = 2}");  // two empty tables: equal arrays
  EXPECT_TRUE(tables == "{[]: 1}" || tables == "{[]: 2}") << tables;
}

// A table that contains itself, or tables nested past 256, raise a Lua error
// in the method that converts them; the stack is as it was.
TEST(LuaToFoundation, CyclesAndDeepNestingAreLuaErrors) {
  tavotest::LuaTestState lua;
  lua_State* L = lua.L;
  lua_pushcfunction(L, [](lua_State* L) {
    luaToFoundation(L, 1);
    return 0;
  });
  lua_setglobal(L, "convert");
  ASSERT_EQ(lua.run("function nest(n) local t = {} for i = 2, n do t = {t} end return t end"), "");
  EXPECT_EQ(lua.run("convert(nest(256))"), "");
  EXPECT_NE(lua.run("convert(nest(257))").find("nested more than 256"), std::string::npos);
  EXPECT_NE(lua.run("local t = {} t.self = t convert(t)").find("table contains itself"), std::string::npos);
  EXPECT_NE(lua.run("local a = {b = {1, 2}} a.b[3] = {a} convert(a)").find("table contains itself"),
            std::string::npos);
  EXPECT_NE(lua.run("local t = {} t[t] = 1 convert(t)").find("table contains itself"), std::string::npos);
  EXPECT_EQ(lua_gettop(L), 0);
  // The state goes on as before.
  EXPECT_EQ(converted(lua, "{1}"), "[1]");
}

// A million values at most: a table met twice counts twice, so a table
// shared level after level stops there rather than expanding without end.
TEST(LuaToFoundation, AMillionValuesAtMost) {
  tavotest::LuaTestState lua;
  lua_State* L = lua.L;
  lua_pushcfunction(L, [](lua_State* L) {
    lua_pushnumber(L, static_cast<double>(luaToFoundation(L, 1).asArray().size()));
    return 1;
  });
  lua_setglobal(L, "convert");
  ASSERT_EQ(lua.run("function list(n) local t = {} for i = 1, n do t[i] = i end return t end"), "");
  // The list and its elements.
  EXPECT_EQ(lua.eval("return convert(list(999999))"), "999999");
  EXPECT_NE(lua.run("convert(list(1000000))").find("more than 1000000 values"), std::string::npos);
  EXPECT_NE(lua.run("local t = {1} for i = 1, 21 do t = {t, t} end convert(t)").find("more than 1000000 values"),
            std::string::npos);
  EXPECT_EQ(lua_gettop(L), 0);
}

// Pushes the value and describes what Lua sees.
std::string pushed(tavotest::LuaTestState& lua, const FValue& v) {
  lua_State* L = lua.L;
  foundationToLua(L, v);
  EXPECT_EQ(lua_gettop(L), 1);
  lua_setglobal(L, "v");
  return lua.eval(R"(
    local function show(x)
      if type(x) ~= "table" then return type(x) == "string" and ("'" .. x .. "'") or tostring(x) end
      local keys = {}
      for k in pairs(x) do keys[#keys + 1] = k end
      table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
      local parts = {}
      for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. "=" .. show(x[k]) end
      return "{" .. table.concat(parts, ",") .. "}"
    end
    return show(v))");
}

TEST(FoundationToLua, PushesOneValueForEachKind) {
  tavotest::LuaTestState lua;
  using A = FValue::Array;
  FValue dict = FValue::dictionary();
  dict.setPair(FValue::string("when"), FValue::date(1e9));
  dict.setPair(FValue::string("name"), FValue::string("Zoë"));
  dict.setPair(FValue::null(), FValue::number(1));  // a key that becomes nil
  dict.setPair(FValue::number(2), FValue::boolean(true));
  const struct {
    FValue value;
    const char* want;
  } cases[] = {
      {FValue(), "nil"},
      {FValue::null(), "nil"},
      {FValue::date(5), "nil"},
      {FValue::reference(std::make_shared<BackendObject>("C")), "nil"},
      {FValue::boolean(true), "1"},
      {FValue::boolean(false), "0"},
      {FValue::number(-2.5), "-2.5"},
      {FValue::string("s"), "'s'"},
      // An element that becomes nil leaves no hole.
      {FValue::array(A{FValue::string("a"), FValue::null(), FValue::number(3)}), "{1='a',2=3}"},
      {FValue::array(), "{}"},
      {dict, "{2=1,name='Zoë'}"},
      {FValue::array(A{FValue::array(A{FValue::number(1)}), dict}), "{1={1=1},2={2=1,name='Zoë'}}"},
  };
  for (const auto& c : cases) EXPECT_EQ(pushed(lua, c.value), c.want) << c.value.description();
}

}  // namespace
