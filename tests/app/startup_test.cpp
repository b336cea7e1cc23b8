#include <gtest/gtest.h>
#include <physfs.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Headless.h"
#include "app/testApp.h"
#include "platform/Documents.h"
#include "render/ParticleSystem.h"
#include "toolkit/ofMain.h"

using tavotest::CaptureFd;
using tavotest::Headless;
using tavotest::lines;
using tavotest::TempDir;

namespace {

std::string readVirtual(const char* path) {
  PHYSFS_File* f = PHYSFS_openRead(path);
  if (!f) return "<missing>";
  std::string s(static_cast<std::size_t>(PHYSFS_fileLength(f)), '\0');
  PHYSFS_readBytes(f, s.data(), s.size());
  PHYSFS_close(f);
  return s;
}

// A game folder with packs: two archives, two folders (one with an
// extension), a stray file, and a documents folder.
struct Game {
  TempDir data, docs;
  std::string docsPath;  // the documents folder given to the app: docs unless set
  testApp* app = nullptr;

  explicit Game(const std::string& coreLua, bool packs = true) {
    data.write("veldorin_/core.lua", coreLua);
    if (packs) {
      std::filesystem::create_directories(data.file("world_packs"));
      std::filesystem::copy_file(tavotest::fixturePath("packs/first.zip"), data.file("world_packs/a.zip"));
      std::filesystem::copy_file(tavotest::fixturePath("packs/second.zip"), data.file("world_packs/b.zip"));
      data.write("world_packs/maps.old/level.txt", "maps.old copy");
      data.write("world_packs/maps.old/shared.txt", "maps folder");
      data.write("world_packs/extra/level.txt", "extra copy");
      data.write("world_packs/notes.txt", "not a pack");
      docs.write("docs_too.txt", "documents copy");
    }
  }

  // Start-up as the run loop does it, with fresh toolkit events.
  std::string start() {
    ofEvents().clearAll();
    ofSetDataPathRoot(data.path());
    setDocumentsDirectory(docsPath.empty() ? docs.path() : docsPath);
    app = new testApp();  // lives to the end of the process, like the real one
    apps().push_back(app);
    CaptureFd out(1);
    Headless::instance().start(app);
    return out.text();
  }

  static std::vector<testApp*>& apps() {
    static auto* all = new std::vector<testApp*>;
    return *all;
  }

  // The app object lives on, as in the program; its main state is closed, so
  // every script object's release runs and the leak checker sees what is left.
  ~Game() {
    ofSoundStreamClose();
    ofxiPhoneAlerts().removeListener(app);
    ofEvents().clearAll();
    if (app) tavotest::closeMainState(app->engine.L);
  }
};

}  // namespace

TEST(Startup, OutputInOrderAndPacksMounted) {
  Game game("print('main script ran')\n");
  auto out = lines(game.start());
  // The renderer is made once per process, by the first start-up, and says so
  // as the host's set-up begins.
  const auto renderer = std::find(out.begin(), out.end(), "framebuffer creation worked 8cd5");
  if (renderer != out.end()) {
    EXPECT_EQ(renderer - out.begin(), 2);
    out.erase(renderer);
  }
  const std::string packs = game.data.path() + "/world_packs/";
  std::vector<std::string> expected = {
      "start time: N",
      "loaded soundstream: N",
      "tavo loaded",
      "mounting: " + packs + "a.zip",
      "mounting: " + packs + "b.zip",
      "mounting: " + packs + "extra",
      "mounting: " + packs + "maps.old",
      "loading file: " + game.data.path() + "/veldorin_/core.luamain script ran",
      "",
      "loaded tavo: N",
  };
  ASSERT_EQ(out.size(), expected.size()) << ::testing::PrintToString(out);
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::string line = out[i];
    std::size_t digits = line.find_last_not_of("0123456789") + 1;
    if (digits < line.size() && line.back() != ' ') line = line.substr(0, digits) + "N";
    EXPECT_EQ(line, expected[i]) << "line " << i;
  }
  EXPECT_EQ(particleDrawScale, 2.0f);  // the window is 1024 wide
}

TEST(Startup, SearchOrderDocumentsThenFoldersLastFirstThenArchivesInOrder) {
  Game game("");
  game.start();
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      {"docs_too.txt", "documents copy"},  // documents before any archive
      {"shared.txt", "first zip"},         // first archive listed wins
      {"second_only.txt", "second"},
      {"maps/level.txt", "maps.old copy"},  // folder mounted without its extension
      {"maps/shared.txt", "maps folder"},
      {"extra/level.txt", "extra copy"},
      {"notes.txt", "<missing>"},  // neither archive nor folder
      {"a.zip", "<missing>"},      // archives are mounted at the root
  };
  for (const auto& c : cases) EXPECT_EQ(readVirtual(c.path), c.expected) << c.path;
  ASSERT_NE(PHYSFS_getWriteDir(), nullptr);
  EXPECT_EQ(std::string(PHYSFS_getWriteDir()), documentsPathWithSlash());
}

TEST(Startup, NoPacksStillMountsDocuments) {
  Game game("", false);
  std::string out = game.start();
  EXPECT_EQ(out.find("mounting: "), std::string::npos);
  ASSERT_NE(PHYSFS_getWriteDir(), nullptr);
  PHYSFS_File* f = PHYSFS_openWrite("written.txt");
  ASSERT_NE(f, nullptr);
  PHYSFS_writeBytes(f, "x", 1);
  PHYSFS_close(f);
  EXPECT_TRUE(std::filesystem::exists(game.docs.file("written.txt")));
}

TEST(Startup, ADocumentsFolderThatCannotBeMountedIsNamed) {
  Game game("", false);
  game.docsPath = game.data.file("file_not_folder");
  game.data.write("file_not_folder", "x");
  const std::string out = game.start();
  const std::string docs = game.docsPath + "/";
  EXPECT_NE(out.find("error mounting: " + docs + ": "), std::string::npos) << out;
  EXPECT_NE(out.find("error setting write directory: " + docs + ": "), std::string::npos) << out;
  EXPECT_NE(out.find("loaded tavo: "), std::string::npos);
}

TEST(Startup, BrokenMainScriptIsReportedAndStartupFinishes) {
  Game game("this is not lua");
  CaptureFd err(2);
  std::string out = game.start();
  std::string log = err.text();
  EXPECT_NE(log.find("[ error ] Tavo execute file error\n"), std::string::npos) << log;
  EXPECT_NE(out.find("loaded tavo: "), std::string::npos);
}

// A cut or hand-edited main patch: Pd refuses what it cannot build and says so
// on standard error (no script object listens yet), and the game runs on.
TEST(Startup, BrokenMainPatchIsReportedAndTheGameRuns) {
  Game game("frames = 0 function tavo.update() frames = frames + 1 end");
  game.data.write("veldorin_/pd_audio/main_audio.pd",
                  "#N canvas 0 0 450 300 12;\n#X connect 0 0 1 0;\n#X obj 30 30 print loading;\n"
                  "#X obj 30 60 loadbang;\n#X connect 1 0 0 0;\n#X connect 0 0 9 0;\n");
  CaptureFd err(2);
  game.start();
  {
    CaptureFd quiet(1);
    Headless::instance().frame(3);
  }
  const std::string log = err.text();
  EXPECT_NE(log.find("pd: "), std::string::npos) << log;
  EXPECT_NE(log.find("connection failed"), std::string::npos) << log;
  EXPECT_NE(log.find("pd: loading: bang"), std::string::npos) << log;
  EXPECT_EQ(game.app->engine.executeString("assert(frames == 3)"), "");
}

TEST(Startup, FocusLossAndRegain) {
  Game game(
      "calls = {}\n"
      "function tavo.exit() calls[#calls + 1] = 'exit' end\n"
      "function tavo.gotFocus() calls[#calls + 1] = 'got' end\n");
  game.start();
  testApp& app = *game.app;
  int opened = ofSoundStreamSetupCount();

  app.gotFocus();  // no loss before it: the stream is left alone
  EXPECT_EQ(ofSoundStreamSetupCount(), opened);
  EXPECT_FALSE(app.audioInterrupted);

  app.lostFocus();
  EXPECT_TRUE(app.audioInterrupted);
  app.gotFocus();
  EXPECT_EQ(ofSoundStreamSetupCount(), opened + 1);
  app.lostFocus();
  app.gotFocus();
  EXPECT_EQ(ofSoundStreamSetupCount(), opened + 2);
  EXPECT_EQ(app.engine.executeString("assert(table.concat(calls, ',') == 'got,exit,got,exit,got')"), "");
}

TEST(Startup, OrientationStaysLandscape) {
  Game game("");
  game.start();
  for (int o : {1, 2, 4, 3}) {
    CaptureFd out(1);
    game.app->deviceOrientationChanged(o);
    EXPECT_EQ(out.text(), "orientation changed: " + std::to_string(o) + "\n");
    EXPECT_EQ(ofGetOrientation(), 3);
  }
}

TEST(Startup, AudioBuffersGoThroughPd) {
  Game game("");
  std::filesystem::create_directories(game.data.file("veldorin_/pd_audio"));
  std::filesystem::copy_file(tavotest::fixturePath("pd/osc_bang.pd"), game.data.file("veldorin_/pd_audio/main_audio.pd"));
  game.start();
  ofSoundStreamClose();  // drive the callback ourselves
  std::vector<float> out(512 * 2, 0.f);
  game.app->audioRequested(out.data(), 512, 2);
  float peak = 0;
  for (float s : out) peak = std::max(peak, std::abs(s));
  EXPECT_GT(peak, 0.1f);
}
