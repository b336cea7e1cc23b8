// The real program with a backend server: eventual saves a run made while
// the server was down go out, in order, when a later run starts; and a
// server that stops answering does not hold up the end of the program.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "Headless.h"
#include "PgServer.h"
#include "SqliteText.h"
#include "TavoProcess.h"

using tavotest::PgServer;
using tavotest::sqliteText;

namespace {

TEST(BackendServerProcess, EventualSavesOfARunWhileTheServerWasDownGoOutAtTheNextStart) {
  PgServer& server = PgServer::shared();
  const std::string db = server.freshDatabase();
  const std::vector<std::pair<std::string, std::string>> env = {{"TAVO_BACKEND_SERVER", server.gameText(db)},
                                                                {"TAVO_BACKEND_TIMEOUT_MS", "2000"}};
  tavotest::TempDir data, docs;
  data.write("veldorin_/core.lua", R"(
    for i = 1, 3 do
      local o = tavoParseObject('Visit')
      o:setObject(i, 'n')
      o:saveEventually()
    end
  )");
  server.stop();
  {
    tavotest::TavoProcess tavo({"--headless", "--frames", "5", "--documents", docs.path(), data.path()}, env);
    EXPECT_EQ(tavo.wait(), 0) << tavo.err();
    EXPECT_NE(tavo.err().find("backend: cannot use the store server"), std::string::npos) << tavo.err();
  }
  server.start();
  EXPECT_EQ(sqliteText(docs.file("backend-outbox.sqlite"), "SELECT count(*) FROM entries"), "3");
  data.write("veldorin_/core.lua", "");
  tavotest::TavoProcess tavo({"--headless", "--frames", "5", "--documents", docs.path(), data.path()}, env);
  EXPECT_EQ(tavo.wait(), 0) << tavo.err();
  EXPECT_EQ(sqliteText(docs.file("backend-outbox.sqlite"), "SELECT count(*) FROM entries"), "0");
  EXPECT_EQ(server.query(db, "SELECT string_agg(f.number::text, ' ' ORDER BY o.created_at, o.object) FROM objects o "
                             "JOIN fields f USING (object) WHERE o.class = 'Visit'"),
            "1 2 3");
}

// A server frozen while the script saves in tavo.exit: the program still
// ends within its bounded wait, and the eventual save waits in the outbox.
TEST(BackendServerProcess, AFrozenServerDoesNotHoldUpTheEnd) {
  PgServer& server = PgServer::shared();
  const std::string db = server.freshDatabase();
  tavotest::TempDir data, docs;
  data.write("veldorin_/core.lua", R"(
    local o = tavoParseObject('Early')
    o:save(function(ok) print('early saved ' .. tostring(ok)) end)
    function tavo.exit()
      local q = tavoParseQuery('Early')
      q:findObjects(function() end)
      local last = tavoParseObject('Last')
      last:setObject(1, 'n')
      last:saveEventually()
      print('exit handled')
    end
  )");
  tavotest::TavoProcess tavo({"--headless", "--frames", "200", "--documents", docs.path(), data.path()},
                             {{"TAVO_BACKEND_SERVER", server.gameText(db)}, {"TAVO_BACKEND_TIMEOUT_MS", "60000"}});
  ASSERT_TRUE(tavo.waitForOutput("early saved true\n")) << tavo.out() << tavo.err();
  server.freeze();
  ASSERT_TRUE(tavo.waitForOutput("exit handled\n")) << tavo.out() << tavo.err();
  const auto handled = std::chrono::steady_clock::now();
  EXPECT_EQ(tavo.wait(), 0) << tavo.err();
  EXPECT_LT(std::chrono::steady_clock::now() - handled, std::chrono::seconds(5));
  server.thaw();
  EXPECT_EQ(sqliteText(docs.file("backend-outbox.sqlite"), "SELECT class FROM entries"), "Last");
}

}  // namespace
