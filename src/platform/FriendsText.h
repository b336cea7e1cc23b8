#pragma once
// The friends list handed to scripts: Lua source text that, run as a chunk,
// returns an array of tables {playerID=..., alias=..., status=""}.
#include <string>
#include <string_view>
#include <vector>

struct FriendRecord {
  std::string playerId;
  std::string alias;
};

// The friends setting: "playerID=alias" entries joined by ";", each split at
// its first "="; empty entries and entries without "=" are skipped.
std::vector<FriendRecord> parseFriendsSetting(std::string_view setting);

// The text between (and with) double quotes: printable ASCII as it is, every
// other byte, the quote and the backslash as a three-digit decimal escape, so
// the text is ASCII and reads back as exactly the bytes given.
std::string luaQuoted(std::string_view bytes);

// One entry per friend, in order:
//   {["playerID"]="...", ["alias"]="...", ["status"]=""}
std::vector<std::string> friendEntries(const std::vector<FriendRecord>& friends);
// "return {" + the entries joined by "," + "};"
std::string friendsLuaText(const std::vector<std::string>& entries);
