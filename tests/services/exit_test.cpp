// The real program: what a script hands the backend, analytics and player
// services in tavo.exit is written before the program ends.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <thread>

#include "Headless.h"
#include "SqliteText.h"
#include "TavoProcess.h"

using tavotest::sqliteText;

namespace {

// Another program holds the store while tavo.exit saves: the save waits for
// it, and the program waits (a while) for the save.
TEST(ServiceClientsAtExit, WhatTavoExitHandsOverIsWritten) {
  tavotest::TempDir data, docs;
  data.write("veldorin_/core.lua", R"(
    function tavo.exit()
      tavoAnalytics():logEvent("quit", {frames = 5})
      local o = tavoParseObject("Session")
      o:setObject("over", "state")
      o:saveEventually()
      print("exit handled")
    end
  )");
  sqlite3* holder = nullptr;
  sqlite3_open(docs.file("backend.sqlite").c_str(), &holder);
  ASSERT_EQ(sqlite3_exec(holder, "PRAGMA journal_mode=WAL; BEGIN EXCLUSIVE; CREATE TABLE other (a)", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  tavotest::TavoProcess tavo({"--headless", "--frames", "5", "--documents", docs.path(), data.path()},
                             {{"TAVO_BACKEND_TIMEOUT_MS", "20"}});
  EXPECT_TRUE(tavo.waitForOutput("exit handled\n")) << tavo.out() << tavo.err();
  // The other program's transaction takes a while yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(holder);
  EXPECT_EQ(tavo.wait(), 0) << tavo.err();
  EXPECT_EQ(sqliteText(docs.file("analytics.sqlite"), "SELECT name || ' ' || parameters FROM events"),
            "quit {\"frames\":5}");
  EXPECT_EQ(sqliteText(docs.file("backend.sqlite"),
                       "SELECT class || ' ' || value FROM objects JOIN fields USING (object) WHERE key = 'state'"),
            "Session over");
}

// A sign-in asked for in tavo.exit, while another program holds the player
// store: the program waits for it, and it is written.
TEST(ServiceClientsAtExit, ASignInAskedForAtTheEndIsWritten) {
  tavotest::TempDir data, docs;
  data.write("veldorin_/core.lua", R"(
    function tavo.exit()
      tavoGK():connect(function() end)
      print("exit handled")
    end
  )");
  sqlite3* holder = nullptr;
  sqlite3_open(docs.file("player.sqlite").c_str(), &holder);
  ASSERT_EQ(sqlite3_exec(holder, "PRAGMA journal_mode=WAL; BEGIN EXCLUSIVE; CREATE TABLE other (a)", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  tavotest::TavoProcess tavo({"--headless", "--frames", "5", "--documents", docs.path(), data.path()});
  EXPECT_TRUE(tavo.waitForOutput("exit handled\n")) << tavo.out() << tavo.err();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(holder);
  EXPECT_EQ(tavo.wait(), 0) << tavo.err();
  EXPECT_EQ(sqliteText(docs.file("player.sqlite"), "SELECT count(*) FROM profile"), "1");
}

}  // namespace
