/*
 * Checks the toolkit's file helpers and the command-line parser against fixed cases. The cases
 * cover directory listing with an extension filter, base names, data paths, the next power of two,
 * argument parsing, and reading a file only when it is a regular one. Tests that need files build
 * them in a TempDir.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "Headless.h"
#include "Watchdog.h"
#include "platform/CommandLine.h"
#include "toolkit/ofMain.h"

using tavotest::TempDir;

TEST(Files, DirectoryListsSortedWithExtensionFilter) {
  TempDir dir;
  dir.write("b.zip", "x");
  dir.write("a.ZIP", "x");
  dir.write("notes.txt", "x");
  dir.write("maps.old/inside.txt", "x");
  dir.write("fake.zip/inside.txt", "x");  // a folder named like an archive

  ofDirectory zips;
  zips.allowExt("zip");
  // The filter ignores case, so a.ZIP counts, and it skips the folder named fake.zip. That leaves
  // two entries, in name order.
  ASSERT_EQ(zips.listDir(dir.path()), 2u);
  EXPECT_EQ(zips.getName(0), "a.ZIP");
  EXPECT_EQ(zips.getName(1), "b.zip");

  ofDirectory all;
  // Sorted, the five entries are a.ZIP, b.zip, fake.zip, maps.old and notes.txt, which gives the
  // indices checked below.
  ASSERT_EQ(all.listDir(dir.path()), 5u);
  EXPECT_TRUE(all.isDirectory(2));  // fake.zip
  EXPECT_EQ(all.getFile(3).getBaseName(), "maps");
  EXPECT_TRUE(all.isDirectory(3));
  EXPECT_FALSE(all.isDirectory(4));

  ofDirectory missing;
  // A folder that does not exist lists as empty rather than failing.
  EXPECT_EQ(missing.listDir(dir.file("nothing-here")), 0u);
}

TEST(Files, BaseNamesAndDataPaths) {
  EXPECT_EQ(ofFile("/x/maps.old").getBaseName(), "maps");
  EXPECT_EQ(ofFile("/x/maps.old/").getBaseName(), "maps");
  // Only the last extension is removed: a.b.c loses .c. A leading dot alone is not an extension.
  EXPECT_EQ(ofFile("/x/a.b.c").getBaseName(), "a.b");
  EXPECT_EQ(ofFile("/x/.hidden").getBaseName(), ".hidden");
  EXPECT_EQ(ofFile("/x/plain").getBaseName(), "plain");

  // The data path root is global, so it is saved here and restored at the end.
  std::string saved = ofGetDataPathRoot();
  ofSetDataPathRoot("/game/data");
  EXPECT_EQ(ofToDataPath(""), "/game/data/");
  EXPECT_EQ(ofToDataPath("veldorin_/core.lua"), "/game/data/veldorin_/core.lua");
  EXPECT_EQ(ofToDataPath("/abs/file"), "/abs/file");
  ofSetDataPathRoot(saved);

  EXPECT_EQ(ofNextPow2(768), 1024);
  EXPECT_EQ(ofNextPow2(1024), 1024);
  EXPECT_EQ(ofNextPow2(1), 1);
}

TEST(CommandLineArgs, GoodAndBad) {
  struct Case {
    std::vector<const char*> args;
    bool ok;
    bool headless = false;
    long frames = -1;
    std::string docs = {}, data = {};
  };
  // Failing cases set only args and ok. Their other fields keep the defaults and are read only
  // when parsing succeeds.
  const Case cases[] = {
      {{"tavo"}, true, false, -1, "", ""},
      {{"tavo", "--headless", "--frames", "12", "--documents", "/d", "game"}, true, true, 12, "/d", "game"},
      {{"tavo", "--frames"}, false},
      {{"tavo", "--frames", "ten"}, false},
      {{"tavo", "--frames", "-3"}, false},
      {{"tavo", "--bogus"}, false},
      {{"tavo", "one", "two"}, false},
      {{"tavo", "--documents", ""}, false},
  };
  for (const auto& c : cases) {
    CommandLine cl;
    std::string err;
    std::vector<char*> argv;
    for (auto* a : c.args) argv.push_back(const_cast<char*>(a));
    bool ok = parseCommandLine(int(argv.size()), argv.data(), cl, err);
    EXPECT_EQ(ok, c.ok) << c.args.size() << " " << err;
    if (ok) {
      EXPECT_EQ(cl.headless, c.headless);
      EXPECT_EQ(cl.frames, c.frames);
      EXPECT_EQ(cl.documentsDir, c.docs);
      EXPECT_EQ(cl.dataDir, c.data);
    } else {
      EXPECT_FALSE(err.empty());
    }
  }
}

// Only regular files are read, and opening never waits: a named pipe with no
// writer, a folder or a device is refused at once.
TEST(Files, ReadingARegularFileOnly) {
  TempDir dir;
  // The length is given so the embedded zero byte is kept and read back.
  dir.write("font.ttf", std::string("bytes\0and more", 14));
  dir.write("empty", "");
  dir.write("folder/inside", "x");
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
  struct Case {
    std::string path;
    int result;
    std::string bytes;
  };
  const Case cases[] = {
      {dir.file("font.ttf"), 0, std::string("bytes\0and more", 14)},
      {dir.file("empty"), 0, ""},
      {dir.file("missing"), ENOENT, ""},
      {dir.file("font.ttf/below"), ENOTDIR, ""},
      {dir.file("folder"), ofNotARegularFile, ""},
      {dir.file("pipe"), ofNotARegularFile, ""},
      {"/dev/zero", ofNotARegularFile, ""},
  };
  for (const Case& c : cases) {
    // A new rescue for each case. If the read blocks in open() on the pipe that has no writer, the
    // rescue opens the pipe for writing after 20 s so the read returns. finish() then reports true
    // and fails the case.
    tavotest::PipeRescue rescue(dir.file("pipe"));
    // Prefilled so that each case shows out is replaced, and emptied on failure.
    std::vector<uint8_t> out{1, 2, 3};
    EXPECT_EQ(ofReadRegularFile(c.path, out), c.result) << c.path;
    EXPECT_FALSE(rescue.finish()) << c.path;
    EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes) << c.path;
  }
}
