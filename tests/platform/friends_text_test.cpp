// The friends text: Lua source built from stored values must read back as
// exactly those values, whatever bytes they hold, and never run anything.
#include "platform/FriendsText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LuaTestState.h"

namespace {

// Runs the text in an environment with nothing in it (no print, no os) and
// returns the list it builds, or the error.
std::vector<FriendRecord> runText(tavotest::LuaTestState& lua, const std::string& text, std::string& error) {
  // Noting the stack top lets every exit, success or error, leave the shared state's stack as it
  // was.
  lua_State* L = lua.L;
  std::vector<FriendRecord> out;
  const int top = lua_gettop(L);
  // A syntax error leaves its message on the stack instead of a function; chunk name "=friends"
  // labels that message.
  if (luaL_loadbuffer(L, text.data(), text.size(), "=friends") != 0) {
    error = lua_tostring(L, -1);
    lua_settop(L, top);
    return out;
  }
  // An empty table as the chunk's environment hides every global, so any call the text tried would
  // fail as a call on nil.
  lua_newtable(L);
  lua_setfenv(L, -2);
  if (lua_pcall(L, 0, 1, 0) != 0) {
    error = lua_tostring(L, -1);
    lua_settop(L, top);
    return out;
  }
  // Stack is now the returned list; each entry is pushed above it and read by relative index.
  const int n = int(lua_objlen(L, -1));
  for (int i = 1; i <= n; ++i) {
    // lua_getfield pushes its value, so the entry sits at -2 for alias and -3 for status.
    lua_rawgeti(L, -1, i);
    FriendRecord f;
    std::size_t len = 0;
    lua_getfield(L, -1, "playerID");
    const char* s = lua_tolstring(L, -1, &len);
    // The length from lua_tolstring keeps embedded zero bytes that a C string would cut.
    f.playerId.assign(s ? s : "", len);
    lua_getfield(L, -2, "alias");
    s = lua_tolstring(L, -1, &len);
    f.alias.assign(s ? s : "", len);
    lua_getfield(L, -3, "status");
    // Every entry must carry an empty status string.
    EXPECT_STREQ(lua_tostring(L, -1), "");
    // Pops the entry, playerID, alias and status values, leaving only the list.
    lua_pop(L, 4);
    out.push_back(f);
  }
  lua_settop(L, top);
  return out;
}

bool isAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

TEST(FriendsText, EveryAliasReadsBackExactlyAndRunsNothing) {
  // Cases: quotes, backslashes, long brackets, controls, a zero byte, UTF-8, code that tries to
  // escape the string, a \x01 followed by digits that must not merge into one escape, and bytes
  // that are not UTF-8.
  const std::vector<std::string> aliases = {
      "plain",
      "",
      "say \"hi\"",
      "back\\slash\\",
      "]]long[[",
      "line\nbreak\r\ttab",
      std::string("zero\0byte", 9),
      "Zoë Ångström 日本",
      "\"}os.execute('touch /tmp/tavo-pwned')--",
      "\"}, os.exit(3), {\"",
      "\\\"};error('x')--",
      "digits after escape: \x01" "23",
      std::string("\xff\xfe\x80", 3),
  };
  std::vector<FriendRecord> friends;
  for (std::size_t i = 0; i < aliases.size(); ++i) friends.push_back({"G:" + std::to_string(i), aliases[i]});
  // The player id is escaped too, not only the alias.
  friends.push_back({"G:\"quoted\"\n", "id with bytes"});

  const std::string text = friendsLuaText(friendEntries(friends));
  // All-ASCII, newline-free text means every byte at or over 0x80 and every newline was written as
  // an escape.
  EXPECT_TRUE(isAscii(text));
  EXPECT_EQ(text.find('\n'), std::string::npos);

  tavotest::LuaTestState lua;
  // If anything in the text reached os.execute, the flag would turn true.
  ASSERT_EQ(lua.run("pwned = false; os.execute = function() pwned = true end"), "");
  std::string error;
  const auto back = runText(lua, text, error);
  ASSERT_EQ(error, "") << text;
  ASSERT_EQ(back.size(), friends.size());
  for (std::size_t i = 0; i < friends.size(); ++i) {
    EXPECT_EQ(back[i].playerId, friends[i].playerId) << i;
    EXPECT_EQ(back[i].alias, friends[i].alias) << i;
  }
  EXPECT_EQ(lua.eval("return pwned"), "false");
}

TEST(FriendsText, TheShapeOfTheText) {
  EXPECT_EQ(friendsLuaText({}), "return {};");
  EXPECT_EQ(friendsLuaText(friendEntries({{"G:1", "ann"}, {"G:2", "bo"}})),
            "return {{[\"playerID\"]=\"G:1\", [\"alias\"]=\"ann\", [\"status\"]=\"\"},"
            "{[\"playerID\"]=\"G:2\", [\"alias\"]=\"bo\", [\"status\"]=\"\"}};");
  // Escapes are always three decimal digits: '"' becomes \034, backslash \092, newline \010, and
  // é's bytes 0xc3 0xa9 become \195\169, so a following digit never extends one.
  EXPECT_EQ(luaQuoted("a\"b\\c\n\xc3\xa9"), "\"a\\034b\\092c\\010\\195\\169\"");
}

TEST(FriendsText, TheSettingSplitsAtTheFirstEquals) {
  // Split on ';', then at the first '=': "G:2=a=b" gives alias "a=b"; the empty piece and
  // "noequals" are skipped, an empty id or alias is kept, leaving 4.
  const auto f = parseFriendsSetting("G:1=Ann;G:2=a=b;;noequals;=empty id;G:3=");
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0].playerId, "G:1");
  EXPECT_EQ(f[0].alias, "Ann");
  EXPECT_EQ(f[1].playerId, "G:2");
  EXPECT_EQ(f[1].alias, "a=b");
  EXPECT_EQ(f[2].playerId, "");
  EXPECT_EQ(f[2].alias, "empty id");
  EXPECT_EQ(f[3].playerId, "G:3");
  EXPECT_EQ(f[3].alias, "");
  EXPECT_TRUE(parseFriendsSetting("").empty());
}

}  // namespace
