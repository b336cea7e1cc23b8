// The program as a player runs it: the web engine is loaded only once a help
// page is asked for, and no page process outlives the game.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "Headless.h"
#include "TavoProcess.h"
#include "WebTestSupport.h"

using tavotest::TavoProcess;
using tavotest::TempDir;

TEST(HelpPageEngine, IsMappedOnlyOnceAHelpPageIsAskedFor) {
  // At its end the game lists the engine's libraries it has mapped.
  const std::string listMapped =
      "function tavo.exit()\n"
      "  local seen = {}\n"
      "  for line in io.lines('/proc/self/maps') do\n"
      "    local file = line:match('/([^/]+)$')\n"
      "    if file and not seen[file] and (file:lower():find('wpe') or file:lower():find('webkit')"
      " or file:find('tavo_webengine')) then\n"
      "      seen[file] = true\n"
      "      print('mapped: ' .. file)\n"
      "    end\n"
      "  end\n"
      "  print('maps read')\n"
      "end\n";
  for (bool askForPage : {false, true}) {
    TempDir data, docs;
    data.write("help/page.html", "<html><body>help</body></html>");
    data.write("veldorin_/core.lua", (askForPage ? "page = tavoWebview('page')\n" : "") + listMapped);
    TavoProcess game({"--headless", "--frames", "5", "--documents", docs.path(), data.path()});
    EXPECT_EQ(game.wait(), 0);
    const std::string out = game.out();
    ASSERT_NE(out.find("maps read"), std::string::npos) << out << game.err();
    if (askForPage) {
      EXPECT_NE(out.find("mapped: libWPEWebKit-1.1.so"), std::string::npos) << out;
      EXPECT_NE(out.find("mapped: libtavo_webengine.so"), std::string::npos) << out;
    } else {
      EXPECT_EQ(out.find("mapped: "), std::string::npos) << out;
    }
  }
}

// A page spinning in a script when the game ends: its process ends with the
// game, not seconds later.
TEST(HelpPageEngine, NoPageProcessOutlivesTheGame) {
  TempDir data, docs;
  data.write("help/stuck.html", "<html><body><script>setTimeout(function() { while (true) {} }, 0);</script></body></html>");
  data.write("veldorin_/core.lua", "page = tavoWebview('stuck')\n");
  TavoProcess game({"--headless", "--documents", docs.path(), data.path()});
  // The page's process, once it spins.
  const pid_t page = tavotest::spinningPageProcess(game.pid(), std::chrono::seconds(30));
  ASSERT_GT(page, 0) << game.out() << game.err();
  game.signal(SIGTERM);
  EXPECT_EQ(game.wait(), 0) << game.err();
  // A killed process may take a moment to go.
  const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!tavotest::processEnded(page) && std::chrono::steady_clock::now() < gone)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(tavotest::processEnded(page));
  if (!tavotest::processEnded(page)) kill(page, SIGKILL);
}
