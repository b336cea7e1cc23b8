#pragma once
// The local player's profile and achievements in an SQLite file
// ("player.sqlite" in the documents folder). Every call opens the file,
// works in one transaction and closes it again, so another process (or a
// later run) sees each change whole; parameters are always bound. A store
// that cannot be opened or written makes the call fail with SQLite's reason.
// Not thread-safe by itself: the player service calls it from its one thread.
#include <string>
#include <vector>

struct PlayerProfile {
  std::string playerId;
  std::string alias;
};

struct AchievementRecord {
  std::string identifier;
  double percent = 0;     // the highest reported
  double reportedAt = 0;  // seconds since 1970 of the latest report
};

class PlayerStore {
 public:
  explicit PlayerStore(std::string path) : path_(std::move(path)) {}

  // The profile, made on first use: an identifier from random bytes ("G:"
  // and 16 hex digits) and the login name as the stored alias. aliasSetting,
  // when not empty, is the alias of this sign-in (it is not stored). Each
  // sign-in records its time, so a store that cannot be written fails it.
  bool signIn(const std::string& aliasSetting, double now, PlayerProfile& out, std::string& error);

  // Keeps the higher of the stored and the reported percent and the report's
  // time. completed: this report is the first to reach 100. A NaN percent is
  // refused.
  bool reportAchievement(const std::string& identifier, double percent, double now, bool& completed,
                         std::string& error);

  // Every stored achievement, by identifier.
  bool achievements(std::vector<AchievementRecord>& out, std::string& error);

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The user's login name; "Player" when there is none.
std::string loginName();
