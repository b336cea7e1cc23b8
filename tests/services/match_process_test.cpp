// Two tavo processes meet as a two-player match over loopback and exchange
// texts both ways, unchanged and in order; the example game signs in.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Headless.h"
#include "LoopbackTcp.h"
#include "TavoProcess.h"

using tavotest::TavoProcess;
using tavotest::TempDir;

namespace {

// Signs in, finds the other player, sends a fixed list of texts and checks
// that the other's list arrives whole and in order.
const char* kMatchScript = R"(
local me = os.getenv("TAVO_PLAYER_ALIAS")
local function texts(from)
  local t = {"hello from " .. from, "", "Zoë Ångström 😀", "zero\0byte", string.rep("k", 65536)}
  for i = 1, 1000 do t[#t + 1] = "burst " .. i end
  t[#t + 1] = "done"
  return t
end
local gk, m = tavoGK(), tavoGKMatch()
local got = {}
m:setDataCallback(function(text)
  got[#got + 1] = text
  if text == "done" then
    local from = got[1]:match("^hello from (.*)$")
    local want, same = texts(from or "?"), #got == 1006
    for i = 1, #want do same = same and got[i] == want[i] end
    print("from " .. tostring(from) .. ", all in order: " .. tostring(same))
  end
end)
gk:connect(function()
  print("signed in as " .. gk:getAlias())
  m:createMatch(function(ok)
    print("match: " .. tostring(ok))
    if ok then for _, t in ipairs(texts(me)) do m:sendData(t) end end
  end)
end)
)";

// Both processes share one data directory, but each has its own documents directory, so their
// stores stay apart. They meet at the same free loopback address. Each side prints its verdict
// only after receiving "done" and comparing all 1006 texts.
TEST(MatchProcess, TwoProgramsMeetAndTextsCrossBothWays) {
  TempDir data, docsA, docsB;
  data.write("veldorin_/core.lua", kMatchScript);
  const std::string address = tavotest::loopback(tavotest::freeTcpPort());
  auto start = [&](const TempDir& docs, const char* alias) {
    return std::make_unique<TavoProcess>(
        std::vector<std::string>{"--headless", "--documents", docs.path(), data.path()},
        std::vector<std::pair<std::string, std::string>>{{"TAVO_PLAYER_ALIAS", alias}, {"TAVO_MATCH_ADDRESS", address}});
  };
  auto ann = start(docsA, "Ann");
  auto bo = start(docsB, "Bo");
  ASSERT_TRUE(ann->waitForOutput("from Bo, all in order: true\n")) << ann->out().substr(0, 2000) << ann->err();
  ASSERT_TRUE(bo->waitForOutput("from Ann, all in order: true\n")) << bo->out().substr(0, 2000) << bo->err();
  for (auto* p : {ann.get(), bo.get()}) {
    const std::string out = p->out();
    EXPECT_NE(out.find("match: true\n"), std::string::npos);
    // find equal to rfind means "match: true" appears exactly once, so the createMatch callback
    // fired only once in each process.
    EXPECT_EQ(out.find("match: true\n"), out.rfind("match: true\n"));  // once
    EXPECT_EQ(out.find("match: false"), std::string::npos);
  }
  EXPECT_NE(ann->out().find("signed in as Ann\n"), std::string::npos);
  ann->signal(SIGTERM);
  // SIGTERM must still end Ann with status 0.
  EXPECT_EQ(ann->wait(), 0) << ann->err();
  // Bo's side notices Ann has gone; Bo still ends cleanly.
  EXPECT_TRUE(bo->waitForOutput("from Ann"));
  bo->signal(SIGTERM);
  EXPECT_EQ(bo->wait(), 0) << bo->err();
  // Bo's standard error is read after Bo has exited, so the line reporting the lost connection is
  // certain to have been written.
  EXPECT_NE(bo->err().find("failed with error: "), std::string::npos) << bo->err();
}

TEST(MatchProcess, TheExampleGameSignsInAndReportsItsAchievement) {
  TempDir docs;
  // The example game runs for a fixed 120 frames with a set alias. VELDORIN_OSC_PORT is given as
  // off, and the process should end on its own with status 0.
  TavoProcess game({"--headless", "--frames", "120", "--documents", docs.path(), tavotest::exampleDataPath()},
                   {{"TAVO_PLAYER_ALIAS", "Veldorin Tester"}, {"VELDORIN_OSC_PORT", "off"}});
  EXPECT_EQ(game.wait(), 0) << game.err();
  const std::string out = game.out();
  EXPECT_NE(out.find("player: signed in as Veldorin Tester\n"), std::string::npos) << out;
  EXPECT_NE(out.find("player: achievement reported\n"), std::string::npos) << out;
  // Signing in leaves the player store file in this run's own documents directory.
  EXPECT_TRUE(std::filesystem::exists(docs.file("player.sqlite")));
}

}  // namespace
