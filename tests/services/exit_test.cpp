// The real program: what a script hands the backend, analytics and player
// services in tavo.exit is written before the program ends, and the stores'
// files alone hold it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Headless.h"
#include "SqliteText.h"
#include "TavoProcess.h"

using tavotest::sqliteText;

namespace {

// Runs the game in data while another program holds the store `file` of docs
// in a transaction: tavo.exit prints "exit handled", and the other program
// lets go half a second later. The program waits (a while) for what it was
// handed and ends with status 0.
void endWhileAStoreIsHeld(const tavotest::TempDir& data, const tavotest::TempDir& docs, const std::string& file,
                          const std::vector<std::pair<std::string, std::string>>& env = {}) {
  sqlite3* holder = nullptr;
  sqlite3_open(docs.file(file).c_str(), &holder);
  EXPECT_EQ(sqlite3_exec(holder, "PRAGMA journal_mode=WAL; BEGIN EXCLUSIVE; CREATE TABLE other (a)", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  tavotest::TavoProcess tavo({"--headless", "--frames", "5", "--documents", docs.path(), data.path()}, env);
  EXPECT_TRUE(tavo.waitForOutput("exit handled\n")) << tavo.out() << tavo.err();
  // The other program's transaction takes a while yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(holder);
  EXPECT_EQ(tavo.wait(), 0) << tavo.err();
}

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
  endWhileAStoreIsHeld(data, docs, "backend.sqlite", {{"TAVO_BACKEND_TIMEOUT_MS", "20"}});
  // Closed after the eventual save that waited: the log is back in the file.
  EXPECT_FALSE(std::filesystem::exists(docs.file("backend.sqlite-wal")));
  EXPECT_EQ(sqliteText(docs.file("analytics.sqlite"), "SELECT name || ' ' || parameters FROM events"),
            "quit {\"frames\":5}");
  EXPECT_EQ(sqliteText(docs.file("backend.sqlite"),
                       "SELECT class || ' ' || value FROM objects JOIN fields USING (object) WHERE key = 'state'"),
            "Session over");
}

// After the run each store's file alone holds what was written: a copy of
// it without its write-ahead log (a backup of "the SQLite file") has it all.
TEST(ServiceClientsAtExit, EachStoreFileAloneHoldsItsData) {
  tavotest::TempDir data, docs, copies;
  data.write("veldorin_/core.lua", R"(
    local o = tavoParseObject("Thing")
    o:setObject(5, "n")
    o:save(function() end)
    tavoAnalytics():logEvent("started")
  )");
  tavotest::TavoProcess tavo({"--headless", "--frames", "5", "--documents", docs.path(), data.path()});
  ASSERT_EQ(tavo.wait(), 0) << tavo.err();
  for (const char* file : {"backend.sqlite", "analytics.sqlite"})
    std::filesystem::copy_file(docs.file(file), copies.file(file));
  EXPECT_EQ(sqliteText(copies.file("backend.sqlite"),
                       "SELECT class || ' ' || value FROM objects JOIN fields USING (object) WHERE key = 'n'"),
            "Thing 5.0");
  EXPECT_EQ(sqliteText(copies.file("analytics.sqlite"), "SELECT name FROM events"), "started");
}

// A sign-in asked for in tavo.exit is written too.
TEST(ServiceClientsAtExit, ASignInAskedForAtTheEndIsWritten) {
  tavotest::TempDir data, docs;
  data.write("veldorin_/core.lua", R"(
    function tavo.exit()
      tavoGK():connect(function() end)
      print("exit handled")
    end
  )");
  endWhileAStoreIsHeld(data, docs, "player.sqlite");
  EXPECT_EQ(sqliteText(docs.file("player.sqlite"), "SELECT count(*) FROM profile"), "1");
}

}  // namespace
