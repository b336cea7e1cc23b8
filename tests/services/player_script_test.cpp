// tavoGK from scripts: sign-in, the identity getters, friends, achievement
// reports and the achievements screen, with completions through the
// main-thread queue.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "PlayerScriptTest.h"
#include "platform/PlayerScreens.h"
#include "platform/UrlOpener.h"

using tavotest::CaptureFd;
using tavotest::PlayerScriptTest;

namespace {

// MD5 by another program, for the hashed identifier.
std::string md5sum(const std::string& text) {
  // printf '%s' hashes the text without a trailing newline, and the text is placed between single
  // quotes in the shell line.
  const std::string cmd = "printf '%s' '" + text + "' | md5sum";
  FILE* p = popen(cmd.c_str(), "r");
  char buf[64] = {};
  // An empty string comes back when the pipe cannot be opened or prints nothing.
  if (!p || !fgets(buf, sizeof buf, p)) return "";
  pclose(p);
  // md5sum prints the 32 hex digits of the digest first, then a separator and a dash, so the first
  // 32 characters are the digest alone.
  return std::string(buf, 32);
}

TEST_F(PlayerScriptTest, SignInCallsBackForEachCompletionAndThenThePlayerIsThere) {
  setenv("TAVO_PLAYER_ALIAS", "Zoë", 1);
  setenv("TAVO_PLAYER_ID_SALT", "Tq4^x9LmP2vR7sK1wZ3yB", 1);
  // Two connects are made: the second has no function and reuses the stored callback, so `inside`
  // should end with two entries.
  run(R"(
    gk = tavoGK()
    before = {gk:getId(), gk:getAlias(), gk:getHashedId()}
    inside = {}
    gk:connect(function() inside[#inside + 1] = gk:isConnected() end)
    gk:connect()  -- the stored callback again
    right_after = gk:isConnected()
  )");
  // All three getters return nil before sign-in, so the table built from them has length 0.
  EXPECT_EQ(eval("#before"), "0");
  EXPECT_EQ(eval("right_after"), "false");
  ASSERT_TRUE(drainUntil("#inside == 2"));
  EXPECT_EQ(eval("inside[1]"), "false");  // set after the first callback returns
  EXPECT_EQ(eval("inside[2]"), "true");
  EXPECT_EQ(eval("gk:isConnected()"), "true");
  EXPECT_EQ(eval("gk:getAlias()"), "Zoë");
  const std::string id = eval("gk:getId()");
  // The identifier is "G:" and 16 more characters, which makes 18 in all.
  EXPECT_EQ(id.substr(0, 2), "G:");
  EXPECT_EQ(id.size(), 18u);
  // The hashed identifier is the MD5 of the identifier followed by the salt variable. Once the
  // variable is unset, it is the MD5 of the identifier alone, as checked further down.
  EXPECT_EQ(eval("gk:getHashedId()"), md5sum(id + "Tq4^x9LmP2vR7sK1wZ3yB"));
  EXPECT_EQ(eval("gk:getHashedId() == gk:getHashedId()"), "true");
  // Another object sees the same player, without signing in itself.
  EXPECT_EQ(eval("tavoGK():getId()"), id);
  // A new object shares the player's identity but reports itself not connected, because it never
  // signed in.
  EXPECT_EQ(eval("tavoGK():isConnected()"), "false");
  unsetenv("TAVO_PLAYER_ID_SALT");
  EXPECT_EQ(eval("gk:getHashedId()"), md5sum(id));
}

TEST_F(PlayerScriptTest, AFailedSignInLogsAndCallsNothing) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
  };
  const std::vector<Case> cases = {
      {"turned off", [] { setenv("TAVO_PLAYER_SIGNIN", "off", 1); }},
      {"a store that cannot be opened", [&] { std::filesystem::create_directory(docs.file("player.sqlite")); }},
  };
  for (const auto& c : cases) {
    // The preparation either turns sign-in off or puts a directory where the store file would be
    // opened.
    c.prepare();
    CaptureFd err(2);
    run("gk = tavoGK() calls = 0 gk:connect(function() calls = calls + 1 end)");
    settle();
    const std::string log = err.text();
    EXPECT_NE(log.find("connection error: "), std::string::npos) << c.what << log;
    EXPECT_EQ(eval("calls"), "0") << c.what;
    EXPECT_EQ(eval("gk:isConnected()"), "false") << c.what;
    EXPECT_EQ(eval("gk:getId()"), "nil") << c.what;
    // Unsetting here means the second case runs with sign-in left on.
    unsetenv("TAVO_PLAYER_SIGNIN");
  }
  // A read-only store: signed in once, it can no longer be written.
  std::filesystem::remove(docs.file("player.sqlite"));
  signIn();
  // A directory at the write-ahead log's path leaves the store, signed in once, unable to take
  // writes.
  std::filesystem::create_directory(docs.file("player.sqlite-wal"));
  CaptureFd err(2);
  run("again = 0 tavoGK():connect(function() again = again + 1 end)");
  settle();
  EXPECT_NE(err.text().find("connection error: "), std::string::npos);
  EXPECT_EQ(eval("again"), "0");
}

TEST_F(PlayerScriptTest, FriendsArriveAsTextThatReadsBackExactly) {
  run("friends_calls = 0 tavoGK():getFriends(function() friends_calls = friends_calls + 1 end)");
  settle();
  // The callback never runs before sign-in, not even to report a failure.
  EXPECT_EQ(eval("friends_calls"), "0");  // not signed in: never called

  signIn();
  // Entries are split at semicolons into id=alias. Going by the later checks, the backslash before
  // a semicolon stays at the end of the alias rather than joining the entries.
  setenv("TAVO_PLAYER_FRIENDS", "G:1=Ann;G:2=say \"hi\"\\;G:3=\"}os.exit(3)--;G:4=Zoë Ångström", 1);
  CaptureFd err(2);
  run(R"(
    pwned = false
    os.exit = function() pwned = true end
    tavoGK():getFriends(function(text) friends_text = text end)
  )");
  ASSERT_TRUE(drainUntil("friends_text ~= nil"));
  const std::string log = err.text();
  EXPECT_NE(log.find("friends (<player \"G:1\" \"Ann\">"), std::string::npos) << log;
  EXPECT_NE(log.find("return {{[\"playerID\"]=\"G:1\""), std::string::npos) << log;
  // The text is run as a chunk in an empty environment, so it can only build a table from its own
  // literals.
  run("list = setfenv(assert(loadstring(friends_text)), {})()");
  EXPECT_EQ(eval("#list"), "4");
  EXPECT_EQ(eval("list[2].alias"), "say \"hi\"\\");
  EXPECT_EQ(eval("list[3].alias"), "\"}os.exit(3)--");
  EXPECT_EQ(eval("list[4].alias"), "Zoë Ångström");
  // status must be an empty string, because concatenating nil would raise an error.
  EXPECT_EQ(eval("list[4].playerID .. list[4].status"), "G:4");
  EXPECT_EQ(eval("pwned"), "false");

  unsetenv("TAVO_PLAYER_FRIENDS");
  run("tavoGK():getFriends(function(text) none = text end)");
  ASSERT_TRUE(drainUntil("none ~= nil"));
  // With no friends variable set, the text is still a valid chunk, but one that returns an empty
  // list.
  EXPECT_EQ(eval("none"), "return {};");
}

TEST_F(PlayerScriptTest, AchievementReportsCallBackWithFailure) {
  // record(name) returns a callback that stores the failure flag it receives under that name.
  run("results = {} function record(name) return function(failed) results[name] = failed end end");
  run("tavoGK():reportAchievementProgress('early', 50, record('early'))");
  ASSERT_TRUE(drainUntil("results.early ~= nil"));
  EXPECT_EQ(eval("results.early"), "true");  // no signed-in player

  signIn();
  {
    CaptureFd err(2);
    run(R"(
      gk = tavoGK()
      gk:reportAchievementProgress("half", 50, record("half"))
      gk:reportAchievementProgress("nan", 0/0, record("nan"))
      gk:reportAchievementProgress("", 50, record("empty"))
      gk:reportAchievementProgress("caf\195\169", 50, record("accent"))
      gk:reportAchievementProgress("quiet", 10)
    )");
    // Only the two reports with callbacks that do run are awaited, and settle then lets the other
    // reports finish.
    ASSERT_TRUE(drainUntil("results.half ~= nil and results.nan ~= nil"));
    settle();
    const std::string log = err.text();
    EXPECT_NE(log.find("achievement ident: half\n"), std::string::npos) << log;
    EXPECT_NE(log.find("achievement percent: 50.000000\n"), std::string::npos) << log;
    // An empty identifier is logged as "(null)".
    EXPECT_NE(log.find("achievement ident: (null)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("error: the percent is not a number"), std::string::npos) << log;
    std::size_t couldnt = 0;
    for (auto at = log.find("couldn't load achievement"); at != std::string::npos;
         at = log.find("couldn't load achievement", at + 1))
      ++couldnt;
    // Exactly two load failures are expected in the log.
    EXPECT_EQ(couldnt, 2u) << log;
  }
  EXPECT_EQ(eval("results.half"), "false");
  EXPECT_EQ(eval("results.nan"), "true");
  // The callbacks for the empty and the accented identifiers are never called, so their entries
  // stay nil.
  EXPECT_EQ(eval("results.empty"), "nil");
  EXPECT_EQ(eval("results.accent"), "nil");
  EXPECT_EQ(screens::count(), 0u);  // nothing completed

  // The first report to reach 100 shows the banner, the next does not.
  run("gk:reportAchievementProgress('half', 100, record('full'))");
  ASSERT_TRUE(drainUntil("results.full ~= nil"));
  EXPECT_EQ(eval("results.full"), "false");
  EXPECT_EQ(screens::count(), 1u);
  EXPECT_FALSE(screens::modalUp());
  // The screen count is cleared so that the repeat report at 100 can be seen to add nothing.
  screens::clearForTesting();
  run("gk:reportAchievementProgress('half', 100, record('again'))");
  ASSERT_TRUE(drainUntil("results.again ~= nil"));
  EXPECT_EQ(screens::count(), 0u);

  // A store that can no longer be written.
  std::filesystem::create_directory(docs.file("player.sqlite-wal"));
  run("gk:reportAchievementProgress('late', 70, record('late'))");
  ASSERT_TRUE(drainUntil("results.late ~= nil"));
  EXPECT_EQ(eval("results.late"), "true");
}

// A report's callback is delivered after its object is collected, but the callback stored by
// connect goes away with that object.
TEST_F(PlayerScriptTest, AReportOutlivesItsCollectedObject) {
  signIn();
  run(R"(
    do
      local gone = tavoGK()
      gone:reportAchievementProgress("orphan", 5, function(failed) orphan = failed end)
      gone:connect(function() connected_again = true end)
    end
    collectgarbage() collectgarbage()
  )");
  ASSERT_TRUE(drainUntil("orphan ~= nil"));
  settle();
  EXPECT_EQ(eval("orphan"), "false");
  EXPECT_EQ(eval("connected_again"), "nil");  // its stored callback went with it
}

TEST_F(PlayerScriptTest, TheAchievementsScreenCallsBackWhenClosed) {
  // Not signed in: no screen, the callback at once inside the call, under
  // the lock the caller holds (no deadlock).
  ASSERT_EQ(runLocked("gk = tavoGK() shown = 0 "
                      "gk:displayAchievementView(function() shown = shown + 1 held = lockHeld() end) "
                      "at_once = shown"),
            "");
  EXPECT_EQ(eval("at_once"), "1");
  EXPECT_EQ(eval("held"), "true");
  EXPECT_EQ(screens::count(), 0u);

  signIn();
  run("gk:reportAchievementProgress('listed', 40, function() reported = true end)");
  ASSERT_TRUE(drainUntil("reported"));
  // Adding 10 this time tells the closing callback apart from the immediate one, which added 1.
  run("held = nil gk:displayAchievementView(function() shown = shown + 10 held = lockHeld() end)");
  ASSERT_TRUE(screens::modalUp());
  settle();  // the list arrives
  // While the screen is up, only the earlier immediate call has counted.
  EXPECT_EQ(eval("shown"), "1");
  CaptureFd err(2);
  EXPECT_TRUE(screens::takeKey(screens::kKeyEscape, true));
  EXPECT_FALSE(screens::modalUp());
  // Closing with Escape runs the callback through the main-thread queue: 1 + 10 = 11.
  ASSERT_TRUE(drainUntil("shown == 11"));
  EXPECT_EQ(eval("held"), "true");
  EXPECT_NE(err.text().find("view came back"), std::string::npos);

  // Without a function the first one stays in force.
  run("gk:displayAchievementView()");
  // The call had no function, so closing uses the stored one again and gives 11 + 10 = 21.
  EXPECT_TRUE(screens::takeKey(screens::kKeyReturn, true));
  ASSERT_TRUE(drainUntil("shown == 21"));
  EXPECT_FALSE(screens::takeKey(screens::kKeyReturn, true));  // nothing up any more
  // Draining again and still reading 21 shows that closing delivered exactly one call.
  MainThreadQueue::instance().drain(L);
  EXPECT_EQ(eval("shown"), "21");

  // Collected while its screen is up: closing it calls nothing.
  run("gk:displayAchievementView() gk = nil collectgarbage() collectgarbage()");
  // Closing the screen after its object has been collected must not call the stored function.
  EXPECT_TRUE(screens::takeKey(screens::kKeyEscape, true));
  MainThreadQueue::instance().drain(L);
  EXPECT_EQ(eval("shown"), "21");
}

TEST_F(PlayerScriptTest, PeerPickerAndUrls) {
  std::vector<std::string> opened;
  setUrlRecorderForTesting([&](const std::string& url) { opened.push_back(url); });
  CaptureFd err(2);
  // The space in the web address should reach the recorder as %20, while the file address is
  // refused and never recorded.
  run("gk = tavoGK() gk:setupPeer() gk:openUrl('https://example.org/a b') gk:openUrl('file:///etc/passwd')");
  // openUrl with no argument is a script error, so run returns error text.
  EXPECT_NE(lua->run("gk:openUrl()"), "");
  // The recorder is reset before `opened` goes out of scope, since the lambda holds it by
  // reference.
  setUrlRecorderForTesting({});
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/a%20b"});
  const std::string log = err.text();
  EXPECT_NE(log.find("setupPeer: no nearby-peer radio here; nothing is shown\n"), std::string::npos) << log;
  EXPECT_NE(log.find("openUrl: refused"), std::string::npos) << log;
}

}  // namespace
