// The example game's scores through the real start-up: a round of keep-it-up
// ends when the ball falls, the best score is saved, the five best are shown
// and the game over is logged as an event. With a backend server the five
// best are everyone's: a score another player saved there is among them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "Headless.h"
#include "PgServer.h"
#include "SqliteText.h"
#include "Watchdog.h"
#include "app/testApp.h"
#include "platform/AnalyticsClient.h"
#include "platform/BackendService.h"
#include "platform/PostgresBackendStore.h"
#include "render/RenderCore.h"
#include "toolkit/ofMain.h"

using tavotest::CaptureFd;
using tavotest::Headless;
using tavotest::sqliteText;

namespace {

// The file (false) or a server (true).
class ExampleGameScores : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Stores, ExampleGameScores, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "server" : "file"; });

TEST_P(ExampleGameScores, AGameOverSavesTheBestScoreShowsTheTopFiveAndLogsAnEvent) {
  tavotest::Watchdog dog("a round of the example game", std::chrono::seconds(300));
  auto& h = Headless::instance();
  tavotest::TempDir docs;
  tavotest::useExampleGame(docs);
  setenv("VELDORIN_OSC_PORT", "off", 1);
  BackendService::shared().reopen();
  AnalyticsClient::resetShared();
  std::string db;
  std::unique_ptr<BackendStore> store;
  if (GetParam()) {
    // Another player's score on the server.
    db = tavotest::PgServer::shared().freshDatabase();
    setenv("TAVO_BACKEND_SERVER", tavotest::PgServer::shared().gameText(db).c_str(), 1);
    store = std::make_unique<PostgresBackendStore>(tavotest::PgServer::shared().gameText(db), 5000, nullptr);
  } else {
    // A score from an earlier game.
    store = std::make_unique<SqliteBackendStore>(docs.file("backend.sqlite"), 1000);
  }
  {
    BackendObject earlier("Score");
    earlier.set("score", FValue::number(0));
    ASSERT_FALSE(store->save(earlier));
  }

  static testApp* app = new testApp;  // lives on, as in the program
  std::string out;
  auto frames = [&](int n) {
    CaptureFd o(1), quiet(2);
    h.frame(n);
    out += o.text();
  };
  {
    CaptureFd o(1), quiet(2);
    h.start(app);
    out += o.text();
  }
  ofSoundStreamClose();
  frames(10);
  // The ball has dropped a little from (860, 120): a touch near it scores.
  h.mouseDown(860, 140);
  frames(1);
  h.mouseUp(860, 140);
  const std::string shown = "scores: top five: 1.  1, 2.  0\n";
  for (int i = 0; i < 400 && out.find(shown) == std::string::npos; ++i) frames(1);
  ASSERT_NE(out.find(shown), std::string::npos) << out;
  EXPECT_NE(out.find("scores: top five: 1.  0\n"), std::string::npos) << "at start: " << out;
  EXPECT_NE(out.find("scores: game over in round 1 with 1 (best 0)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("scores: saved the best score 1\n"), std::string::npos) << out;

  // The scores are drawn while the game is over: white text to the right.
  frames(1);
  const std::vector<uint8_t> text = h.readPixels(810, 110, 60, 40);
  int lit = 0;
  for (std::size_t i = 0; i + 3 < text.size(); i += 4) lit += text[i] > 200 && text[i + 1] > 200 && text[i + 2] > 200;
  EXPECT_GT(lit, 20);

  long long saved = 0;
  ASSERT_FALSE(store->count(BackendQuery("Score"), saved));
  EXPECT_EQ(saved, 2);
  AnalyticsClient::shared().sync();
  const std::string event = sqliteText(docs.file("analytics.sqlite"),
                                       "SELECT name || ' ' || parameters FROM events ORDER BY id DESC LIMIT 1");
  EXPECT_EQ(event.rfind("game_over {", 0), 0u) << event;
  for (const char* part : {"\"round\":1", "\"score\":1", "\"best\":0"})
    EXPECT_NE(event.find(part), std::string::npos) << event;

  {
    CaptureFd quiet(1);
    h.finish();
  }
  unsetenv("VELDORIN_OSC_PORT");
  ofxiPhoneAlerts().removeListener(app);
  ofEvents().clearAll();
  RenderCore::getInstance()->removeAllSheets();
  BackendService::shared().reopen();
  BackendService::shared().sync();
  AnalyticsClient::resetShared();
  unsetenv("TAVO_BACKEND_SERVER");
}

}  // namespace
