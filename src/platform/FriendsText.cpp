/*
 * Turns the friends setting into the Lua chunk that scripts read. parseFriendsSetting splits the
 * setting into records, friendEntries renders each record as a table constructor with luaQuoted
 * strings, and friendsLuaText wraps the entries in a return statement.
 */
#include "platform/FriendsText.h"

#include <cstdio>

std::vector<FriendRecord> parseFriendsSetting(std::string_view setting) {
  std::vector<FriendRecord> out;
  std::size_t start = 0;
  // The <= also reads the text after the last ";". An empty setting gives one empty entry, which
  // has no "=" and is skipped.
  while (start <= setting.size()) {
    std::size_t end = setting.find(';', start);
    if (end == std::string_view::npos) end = setting.size();
    const std::string_view entry = setting.substr(start, end - start);
    const std::size_t eq = entry.find('=');
    // Only the first "=" splits, so "a==b" gives the alias "=b".
    if (eq != std::string_view::npos) out.push_back({std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1))});
    start = end + 1;
  }
  return out;
}

std::string luaQuoted(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  out += '"';
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out += char(c);
    } else {
      // Always three digits: a digit that follows cannot join the escape.
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\%03u", unsigned(c));
      out += esc;
    }
  }
  out += '"';
  return out;
}

std::vector<std::string> friendEntries(const std::vector<FriendRecord>& friends) {
  std::vector<std::string> entries;
  // With no friends the list is empty, and friendsLuaText then gives "return {};".
  entries.reserve(friends.size());
  for (const auto& f : friends)
    entries.push_back("{[\"playerID\"]=" + luaQuoted(f.playerId) + ", [\"alias\"]=" + luaQuoted(f.alias) +
                      ", [\"status\"]=\"\"}");
  return entries;
}

std::string friendsLuaText(const std::vector<std::string>& entries) {
  std::string joined;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i) joined += ',';
    joined += entries[i];
  }
  return "return {" + joined + "};";
}
