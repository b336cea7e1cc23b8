// Help pages through the real host, run loop, engine and screens: pages in a
// temporary data folder, clicks injected through SDL, completions through the
// queue.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "Headless.h"
#include "HostScript.h"
#include "LoopbackHttpServer.h"
#include "ScriptGlobal.h"
#include "WebTestSupport.h"
#include "platform/Documents.h"
#include "platform/Screens.h"
#include "platform/UrlOpener.h"
#include "render/RenderCore.h"
#include "script/LuaLock.h"
#include "script/MainThreadQueue.h"
#include "script/ofxTavo.h"
#include "services/tavoWebview.h"
#include "toolkit/ofMain.h"

using tavotest::CaptureFd;
using tavotest::Headless;
using tavotest::RGBA;

namespace {

// True inside a call made with luaStateLock held by this thread.
int lockHeld(lua_State* L) {
  Poco::FastMutex* lock = luaStateLockInstance();
  const bool free = lock->tryLock();
  if (free) lock->unlock();
  lua_pushboolean(L, !free);
  return 1;
}

// One row of 100 x 100 link blocks along the top of the page, each its own colour.
struct Block {
  const char* href;
  const char* colour;
  RGBA rgb;
};
const Block kBlocks[] = {
    {"plb:exitBrowser", "#ff0000", {255, 0, 0, 255}},
    {"plb://exitBrowser/", "#00ff00", {0, 255, 0, 255}},
    {"plb://exitBrowser/more", "#0000ff", {0, 0, 255, 255}},
    {"plb://other/page", "#ffff00", {255, 255, 0, 255}},
    {"#below", "#00ffff", {0, 255, 255, 255}},
    {"CLOSED", "#ff00ff", {255, 0, 255, 255}},  // http to a closed loopback port
    {"safari://example.invalid:8080/p?q=1", "#ffffff", {255, 255, 255, 255}},
    {"NEWWINDOW", "#808080", {128, 128, 128, 255}},  // plb://exitBrowser/ in a new window
};
constexpr int kExit = 0, kExitSlash = 1, kExitMore = 2, kOtherPlb = 3, kAnchor = 4, kClosedPort = 5, kSafari = 6,
              kNewWindow = 7;

int blockX(int i) { return i * 100 + 50; }
constexpr int kBlockY = 50;

std::string linksPage(int closedPort) {
  std::string html = "<html><body style='margin:0'>";
  for (int i = 0; i < int(std::size(kBlocks)); ++i) {
    std::string href = kBlocks[i].href;
    if (href == "CLOSED") href = "http://127.0.0.1:" + std::to_string(closedPort) + "/";
    std::string target;
    if (href == "NEWWINDOW") {
      href = "plb://exitBrowser/";
      target = " target='_blank'";
    }
    html += "<a href='" + href + "'" + target + " style='position:absolute;top:0;left:" + std::to_string(i * 100) +
            "px;width:100px;height:100px;background:" + kBlocks[i].colour + "'></a>";
  }
  html += "<div id='below' style='position:absolute;top:3000px'>below</div></body></html>";
  return html;
}

class HelpPages : public tavotest::HostScriptTest {
 protected:
  void SetUp() override {
    auto& h = Headless::instance();
    data.write("help/links.html", linksPage(tavotest::closedLoopbackPort()));
    {
      // The process's renderer, with the example's shaders, before the data folder moves.
      CaptureFd quiet(1);
      ofSetDataPathRoot(tavotest::exampleDataPath() + "/");
      RenderCore::getInstance();
    }
    ofSetDataPathRoot(data.path() + "/");
    setDocumentsDirectory(docs.path());
    ofEvents().clearAll();
    {
      CaptureFd quiet(1);
      h.start(&app);
    }
    ScriptBinding<tavoWebview>::Register(app.host.L);
    lua_register(app.host.L, "lockHeld", lockHeld);
    setUrlRecorderForTesting([this](const std::string& url) { opened.push_back(url); });
    frames(2);
    gameAt = h.pixel(blockX(kExit), kBlockY);
    gameFar = h.pixel(900, 600);
  }

  void TearDown() override {
    setUrlRecorderForTesting({});
    {
      CaptureFd quiet(1);
      Headless::instance().finish();
      // Pages and completions may hold callbacks of the state: gone before it.
      screens::clearForTesting();
      MainThreadQueue::instance().discard();
      RenderCore::getInstance()->removeAllSheets();
      lua_close(app.host.L);
    }
    ofEvents().clearAll();
  }

  // Runs frames until pred, within a deadline (the page works in other processes).
  bool framesUntil(const std::function<bool()>& pred,
                   std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return tavotest::pumpUntil(pred, [this] { frames(); }, limit);
  }
  bool showing(int block) { return tavotest::same(at(blockX(block), kBlockY), kBlocks[block].rgb); }

  // Makes `w` on the page and runs frames until it is drawn.
  void show(const std::string& setup = "") {
    run("closed = 0 held = nil w = tavoWebview('links') " + setup);
    ASSERT_TRUE(framesUntil([this] { return controller()->view()->hasFrame() && showing(kExit); }))
        << tavotest::str(at(blockX(kExit), kBlockY));
  }
  void click(int block) {
    auto& h = Headless::instance();
    h.mouseDown(blockX(block), kBlockY);
    h.mouseUp(blockX(block), kBlockY);
  }
  tavoWebviewController* controller() {
    Poco::FastMutex::ScopedLock lock(*luaStateLockInstance());
    return tavotest::scriptGlobal<tavoWebview>(app.host.L, "w")->getController().get();
  }

  tavotest::TempDir data, docs;
  std::vector<std::string> opened;
  RGBA gameAt{}, gameFar{};
};

const char kCounting[] = "w:setCompletionCallback(function() closed = closed + 1 held = lockHeld() end)";

// A page whose script never returns once its title says so: its exit link is
// dead with it.
const char kStuckPage[] =
    "<html><body><a href='plb:exitBrowser'>exit</a><script>document.title = 'spinning';"
    "setTimeout(function() { while (true) {} }, 0);</script></body></html>";

}  // namespace

TEST_F(HelpPages, EachExitFormClosesThePageAndCallsBackOnceUnderTheLock) {
  for (int form : {kExit, kExitSlash, kExitMore, kNewWindow}) {
    show(kCounting);
    // Where the page draws nothing, the game shows through.
    EXPECT_TRUE(tavotest::same(at(900, 600), gameFar)) << tavotest::str(at(900, 600));
    click(form);
    ASSERT_TRUE(framesUntil([&] { return eval("closed") != "0"; })) << kBlocks[form].href;
    frames(3);
    EXPECT_EQ(eval("closed"), "1") << kBlocks[form].href;
    EXPECT_EQ(eval("held"), "true") << kBlocks[form].href;
    // The game's pixels are back where the page was.
    EXPECT_TRUE(tavotest::same(at(blockX(kExit), kBlockY), gameAt)) << tavotest::str(at(blockX(kExit), kBlockY));
    EXPECT_EQ(screens::count(), 0u);
  }
}

TEST_F(HelpPages, APageScriptLeavingByTheExitLinkClosesItToo) {
  data.write("help/leaves.html",
             "<html><body><script>setTimeout(function() { location.href = 'plb:exitBrowser'; }, 100);</script>"
             "</body></html>");
  run("closed = 0 w = tavoWebview('leaves') " + std::string(kCounting));
  ASSERT_TRUE(framesUntil([&] { return eval("closed") != "0"; }));
  frames(3);
  EXPECT_EQ(eval("closed"), "1");
  EXPECT_EQ(screens::count(), 0u);
}

// A link that loads in the view: an in-page link moves the page; one the
// engine cannot load (another plb link, a closed port, a safari link nothing
// opened) leaves the page as it was with one line, and its exit link still
// closes it once.
TEST_F(HelpPages, OtherLinksLoadInTheViewWithoutACallback) {
  struct Case {
    int block;
    const char* decided;  // what the view was asked to load (the closed port's address is checked apart)
    bool fails;
  };
  for (const Case& c : {Case{kAnchor, "#below", false}, Case{kOtherPlb, "plb://other/page", true},
                        Case{kClosedPort, "", true}, Case{kSafari, "safari://example.invalid:8080/p?q=1", true}}) {
    // Headless, nothing opens a safari link: the view loads it itself.
    setUrlRecorderForTesting({});
    show(kCounting);
    WebView* view = controller()->view();
    const std::string before = view->lastDecidedUri();
    CaptureFd err(2);
    click(c.block);
    ASSERT_TRUE(framesUntil([&] { return view->lastDecidedUri() != before && (!c.fails || view->loadsFailed() > 0); }))
        << kBlocks[c.block].href;
    frames(5);
    const std::string log = err.text();
    EXPECT_EQ(eval("closed"), "0") << kBlocks[c.block].href;
    EXPECT_TRUE(controller()->isShown()) << kBlocks[c.block].href;
    const std::string decided = view->lastDecidedUri();
    if (c.block == kAnchor) {
      EXPECT_NE(decided.find("#below"), std::string::npos) << decided;
    } else if (c.block == kClosedPort) {
      EXPECT_EQ(decided.rfind("http://127.0.0.1:", 0), 0u) << decided;
    } else {
      EXPECT_EQ(decided, c.decided);
    }
    if (c.block == kSafari) {
      EXPECT_NE(log.find("openUrl: http://example.invalid:8080/p?q=1 (no display: not opened)"), std::string::npos)
          << log;
    }
    if (c.fails) {
      // One line naming the address and the reason; the page is the one it was.
      const std::string line = "web view: could not load " + decided + ": ";
      const auto where = log.find(line);
      ASSERT_NE(where, std::string::npos) << log;
      EXPECT_EQ(log.find(line, where + 1), std::string::npos) << log;
      EXPECT_NE(log.find_first_not_of(" \n", where + line.size()), log.find('\n', where)) << log;
      EXPECT_EQ(view->loadsFailed(), 1u);
      EXPECT_TRUE(showing(kExit)) << tavotest::str(at(blockX(kExit), kBlockY));
      click(kExit);
      ASSERT_TRUE(framesUntil([&] { return eval("closed") != "0"; })) << kBlocks[c.block].href;
      frames(3);
      EXPECT_EQ(eval("closed"), "1") << kBlocks[c.block].href;
      EXPECT_EQ(screens::count(), 0u);
    }
    run("w = nil collectgarbage() collectgarbage()");
    screens::clearForTesting();
  }
}

TEST_F(HelpPages, SafariLinksOpenOutsideWithTheirPortAndPath) {
  show(kCounting);
  click(kSafari);
  ASSERT_TRUE(framesUntil([&] { return !opened.empty(); }));
  frames(3);
  EXPECT_EQ(opened, std::vector<std::string>{"http://example.invalid:8080/p?q=1"});
  EXPECT_EQ(eval("closed"), "0");
  EXPECT_TRUE(controller()->isShown());
  EXPECT_EQ(controller()->view()->lastDecidedUri(), "safari://example.invalid:8080/p?q=1");
}

TEST_F(HelpPages, WithoutACallbackTheExitOnlyCloses) {
  show();
  click(kExit);
  ASSERT_TRUE(framesUntil([&] { return !controller()->isShown(); }));
  frames(2);
  EXPECT_EQ(eval("closed"), "0");
  EXPECT_TRUE(tavotest::same(at(blockX(kExit), kBlockY), gameAt));
}

TEST_F(HelpPages, AFailingCallbackIsLoggedAndChangesNothingElse) {
  show("w:setCompletionCallback(function() closed = closed + 1 error('no help today') end)");
  click(kExit);
  CaptureFd err(2);
  ASSERT_TRUE(framesUntil([&] { return eval("closed") != "0"; }));
  const std::string log = err.text();
  EXPECT_NE(log.find("help page completion callback error"), std::string::npos) << log;
  EXPECT_NE(log.find("no help today"), std::string::npos) << log;
  EXPECT_LT(log.find("help page completion callback error"), log.find("no help today")) << log;
  frames(2);
  EXPECT_EQ(eval("closed"), "1");
  run("after = 1");  // the state goes on
}

TEST_F(HelpPages, APageCollectedWhileShownStaysAndItsExitStillCallsBack) {
  show(kCounting);
  run("w = nil collectgarbage() collectgarbage()");
  frames(3);
  EXPECT_TRUE(showing(kExit));
  EXPECT_EQ(screens::count(), 1u);
  click(kExitMore);
  ASSERT_TRUE(framesUntil([&] { return eval("closed") != "0"; }));
  frames(3);
  EXPECT_EQ(eval("closed"), "1");
  EXPECT_EQ(eval("held"), "true");
  EXPECT_TRUE(tavotest::same(at(blockX(kExit), kBlockY), gameAt));
  EXPECT_EQ(screens::count(), 0u);
}

TEST_F(HelpPages, AMissingPageShowsNothingAndNeverCallsBack) {
  CaptureFd err(2);
  run("closed = 0 w = tavoWebview('no/such page') w:setCompletionCallback(function() closed = closed + 1 end)");
  frames(5);
  const std::string log = err.text();
  EXPECT_NE(log.find("help page not found: "), std::string::npos) << log;
  EXPECT_NE(log.find("help/no/such page.html"), std::string::npos) << log;
  EXPECT_EQ(screens::count(), 0u);
  EXPECT_EQ(eval("closed"), "0");
  // The game still has its touches.
  run("touched = 0 function tavo.touch.down() touched = touched + 1 end");
  click(kExit);
  frames(2);
  EXPECT_EQ(eval("touched"), "1");
}

TEST_F(HelpPages, WhileShownTouchesAndKeysGoToThePageNotTheGame) {
  run("touched, keys = 0, 0 function tavo.touch.down() touched = touched + 1 end "
      "function tavo.key.pressed() keys = keys + 1 end");
  show(kCounting);
  auto& h = Headless::instance();
  h.mouseDown(900, 600);  // a clear part of the page: the game shows there, the page still takes it
  h.mouseUp(900, 600);
  h.key(SDLK_a, true);
  h.key(SDLK_a, false);
  frames(3);
  EXPECT_EQ(eval("touched"), "0");
  EXPECT_EQ(eval("keys"), "0");
  EXPECT_TRUE(SDL_IsTextInputActive());  // typed text reaches the page's own fields
  click(kExit);
  ASSERT_TRUE(framesUntil([&] { return eval("closed") == "1"; }));
  EXPECT_FALSE(SDL_IsTextInputActive());
  h.mouseDown(900, 600);
  h.mouseUp(900, 600);
  frames(2);
  EXPECT_EQ(eval("touched"), "1");
}

// Escape, the desktop's back key, closes the page as its exit link does, a
// page stuck in a script too, whose process ends with it. The game gets no key.
TEST_F(HelpPages, EscapeClosesThePageAsItsExitLinkDoesAndEndsAStuckPagesProcess) {
  data.write("help/stuck.html", kStuckPage);
  run("keys = 0 function tavo.key.pressed() keys = keys + 1 end "
      "function tavo.key.released() keys = keys + 1 end");  // nor the release of the Escape it took
  for (const char* page : {"links", "stuck"}) {
    const bool stuck = std::string(page) == "stuck";
    run(std::string("closed = 0 held = nil w = tavoWebview('") + page + "') " + kCounting);
    pid_t process = -1;
    if (stuck) {
      // It may spin before its first frame.
      ASSERT_TRUE(framesUntil([&] { return controller()->view()->title() == "spinning"; }));
      process = tavotest::spinningPageProcess(getpid());
      ASSERT_GT(process, 0);
    } else {
      ASSERT_TRUE(framesUntil([&] { return controller()->view()->hasFrame() && showing(kExit); }));
    }
    Headless::instance().key(SDLK_ESCAPE, true);
    Headless::instance().key(SDLK_ESCAPE, false);
    ASSERT_TRUE(framesUntil([&] { return eval("closed") != "0"; })) << page;
    frames(3);
    EXPECT_EQ(eval("closed"), "1") << page;
    EXPECT_EQ(eval("held"), "true") << page;
    EXPECT_EQ(eval("keys"), "0") << page;
    EXPECT_EQ(screens::count(), 0u) << page;
    EXPECT_EQ(controller()->view(), nullptr) << page;
    EXPECT_TRUE(tavotest::same(at(blockX(kExit), kBlockY), gameAt)) << page;
    // Killed with the view, not left to the engine, which ends it about ten seconds later.
    if (stuck) {
      EXPECT_TRUE(framesUntil([&] { return tavotest::processEnded(process); }, std::chrono::seconds(2)));
    }
  }
}

// A page whose process ends under it (killed here; crashed, or ended by the
// engine for its memory) closes as its exit link does, with one line.
TEST_F(HelpPages, APageWhoseProcessEndsClosesAsItsExitLinkDoes) {
  show(kCounting);
  CaptureFd err(2);
  // The page's, and a spare the engine may keep.
  for (pid_t pid : tavotest::pageProcessesOf(getpid())) kill(pid, SIGKILL);
  ASSERT_TRUE(framesUntil([&] { return eval("closed") != "0"; }));
  frames(3);
  const std::string log = err.text();
  EXPECT_EQ(eval("closed"), "1");
  EXPECT_EQ(eval("held"), "true");
  EXPECT_EQ(screens::count(), 0u);
  EXPECT_TRUE(tavotest::same(at(blockX(kExit), kBlockY), gameAt));
  EXPECT_EQ(
      tavotest::occurrences(log, "help page closed: the process of " + data.file("help/links.html") + " crashed\n"),
      1u)
      << log;
}

// A page that keeps allocating is ended by the engine at its memory bound and
// closes. (It stops at 3 GB, should nothing end it.)
TEST_F(HelpPages, APageOverItsMemoryBoundIsEndedAndCloses) {
  data.write("help/hungry.html",
             "<html><body><script>var k = [];"
             "(function g() { for (var i = 0; i < 20; i++) k.push(new Array(1 << 20).fill(i));"
             " if (k.length < 384) setTimeout(g, 0); })();"
             "</script></body></html>");
  CaptureFd err(2);
  run("closed = 0 w = tavoWebview('hungry') " + std::string(kCounting));
  ASSERT_TRUE(framesUntil([&] { return eval("closed") != "0"; }));
  frames(3);
  const std::string log = err.text();
  EXPECT_EQ(eval("closed"), "1");
  EXPECT_EQ(screens::count(), 0u);
  EXPECT_EQ(
      tavotest::occurrences(log, "help page closed: the process of " + data.file("help/hungry.html") + " went over its memory bound\n"),
      1u)
      << log;
}
