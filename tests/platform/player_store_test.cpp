// The player store in SQLite: one identity per store, the alias rules,
// achievements keeping their highest percent, and stores that cannot be
// opened or written failing instead of pretending.
#include "platform/PlayerStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "Headless.h"
#include "platform/Hashes.h"

using tavotest::TempDir;

TEST(PlayerStore, TheIdentifierIsMadeOnceAndTheAliasIsTheLoginNameUnlessSet) {
  TempDir dir;
  PlayerStore store(dir.file("player.sqlite"));
  PlayerProfile a, b, c;
  std::string error;
  // An empty alias means none is set for this run, so the profile's alias falls back to
  // loginName().
  ASSERT_TRUE(store.signIn("", 100, a, error)) << error;
  // The identifier is "G:" followed by 16 lowercase hex digits, 18 characters in all.
  EXPECT_EQ(a.playerId.size(), 18u);
  EXPECT_EQ(a.playerId.rfind("G:", 0), 0u) << a.playerId;
  EXPECT_EQ(a.playerId.find_first_not_of("0123456789abcdef", 2), std::string::npos) << a.playerId;
  EXPECT_EQ(a.alias, loginName());
  // A set alias is taken exactly as given, quotes and non-ASCII included, and the identifier stays
  // the one made at the first sign-in.
  ASSERT_TRUE(store.signIn("Zoë \"the\" player", 200, b, error)) << error;
  EXPECT_EQ(b.playerId, a.playerId);
  EXPECT_EQ(b.alias, "Zoë \"the\" player");
  ASSERT_TRUE(store.signIn("", 300, c, error)) << error;
  EXPECT_EQ(c.alias, loginName());  // the setting is this run's, not stored

  TempDir other;
  PlayerProfile d;
  // A second store in another folder makes its own identifier, so two stores under one login get
  // different ones.
  ASSERT_TRUE(PlayerStore(other.file("player.sqlite")).signIn("", 1, d, error));
  EXPECT_NE(d.playerId, a.playerId);

  sqlite3* db = nullptr;
  // The file is opened directly with SQLite to check what the store wrote: the journal mode and
  // the last sign-in time.
  ASSERT_EQ(sqlite3_open(dir.file("player.sqlite").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "wal");
  sqlite3_finalize(st);
  sqlite3_prepare_v2(db, "SELECT signed_in_at FROM profile", -1, &st, nullptr);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  // signed_in_at holds the latest sign-in's time, 300, not the first one's 100.
  EXPECT_EQ(sqlite3_column_double(st, 0), 300);
  sqlite3_finalize(st);
  sqlite3_close(db);
}

TEST(PlayerStore, AchievementsKeepTheirHighestPercentAndCompleteOnce) {
  TempDir dir;
  PlayerStore store(dir.file("player.sqlite"));
  std::string error;
  struct Step {
    const char* id;
    double percent;
    bool completed;
  };
  // The steps run in order. 50 then 20 leaves 50. The first 100 completes. A repeated 100 does not
  // complete again. 150 raises the percent without completing. An unseen id reported at 120
  // completes at once. -5 is kept as given. The quoted id must be stored as text and not run as
  // SQL.
  const Step steps[] = {
      {"first.steps", 50, false}, {"first.steps", 20, false},  {"first.steps", 100, true},
      {"first.steps", 100, false}, {"first.steps", 150, false}, {"straight", 120, true},
      {"negative", -5, false},    {"quote'); DROP TABLE achievements;--", 10, false},
  };
  for (const Step& s : steps) {
    // completed starts true, so each call is seen to set it, false included.
    bool completed = true;
    ASSERT_TRUE(store.reportAchievement(s.id, s.percent, 42, completed, error)) << s.id << error;
    EXPECT_EQ(completed, s.completed) << s.id << " " << s.percent;
  }
  std::vector<AchievementRecord> list;
  ASSERT_TRUE(store.achievements(list, error)) << error;
  // Four distinct identifiers, returned in identifier order.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].identifier, "first.steps");
  // The highest report, 150, is kept, with the reports' time 42.
  EXPECT_EQ(list[0].percent, 150);
  EXPECT_EQ(list[0].reportedAt, 42);
  EXPECT_EQ(list[1].identifier, "negative");
  EXPECT_EQ(list[1].percent, -5);
  EXPECT_EQ(list[2].identifier, "quote'); DROP TABLE achievements;--");
  EXPECT_EQ(list[3].identifier, "straight");

  bool completed = true;
  // NaN is refused with a message, and completed is cleared even though the call fails.
  EXPECT_FALSE(store.reportAchievement("nan", std::nan(""), 1, completed, error));
  EXPECT_FALSE(completed);
  EXPECT_NE(error.find("not a number"), std::string::npos);
}

TEST(PlayerStore, AStoreThatCannotBeOpenedOrWrittenFails) {
  TempDir dir;
  std::string error;
  PlayerProfile p;
  // A folder where the file should be: it cannot be opened.
  std::filesystem::create_directory(dir.file("folder.sqlite"));
  // The constructor reports nothing; the failure shows at signIn, which returns false and fills
  // error.
  EXPECT_FALSE(PlayerStore(dir.file("folder.sqlite")).signIn("", 1, p, error));
  EXPECT_FALSE(error.empty());
  error.clear();
  // Not a database.
  dir.write("junk.sqlite", std::string(4096, 'x'));
  // 4096 bytes of 'x' have no SQLite header, and the error must mention "not a database".
  EXPECT_FALSE(PlayerStore(dir.file("junk.sqlite")).signIn("", 1, p, error));
  EXPECT_NE(error.find("not a database"), std::string::npos) << error;

  // Readable but not writable (its journal cannot be made, also for root):
  // sign-in and reports fail, and nothing is half written.
  PlayerStore store(dir.file("player.sqlite"));
  ASSERT_TRUE(store.signIn("", 1, p, error)) << error;
  bool completed = false;
  ASSERT_TRUE(store.reportAchievement("kept", 30, 1, completed, error));
  // No -wal file may exist here, so the directory made next can take its name.
  ASSERT_FALSE(std::filesystem::exists(dir.file("player.sqlite-wal")));
  // A directory named like the write-ahead log stops SQLite from making it, so writes fail even
  // for root, where file permissions would not stop them.
  std::filesystem::create_directory(dir.file("player.sqlite-wal"));
  error.clear();
  EXPECT_FALSE(store.signIn("", 2, p, error));
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_FALSE(store.reportAchievement("kept", 90, 2, completed, error));
  EXPECT_FALSE(error.empty());
  // With the directory gone, reading works again, and the failed 90 left no trace: the percent is
  // still 30.
  std::filesystem::remove(dir.file("player.sqlite-wal"));
  std::vector<AchievementRecord> list;
  ASSERT_TRUE(store.achievements(list, error)) << error;
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].percent, 30);
}

TEST(Hashes, Md5MatchesKnownDigests) {
  EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(md5Hex("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
  EXPECT_EQ(md5Hex(std::string("a\0b", 3)), "70350f6027bce3713f6b76473084309b");
}
