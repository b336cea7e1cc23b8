// settings.conf in the documents folder: read once, only when it is a small
// regular file, its lines forgiving of byte order marks, spaces and CRLF.
#include "platform/Settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Headless.h"
#include "Watchdog.h"
#include "platform/Documents.h"

using tavotest::CaptureFd;
using tavotest::TempDir;

namespace {

const char* const kA = "TAVO_TEST_SETTING_A";
const char* const kB = "TAVO_TEST_SETTING_B";

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv(kA);
    unsetenv(kB);
    setDocumentsDirectory(docs.path());
  }
  void TearDown() override {
    unsetenv(kA);
    unsetenv(kB);
    ::unlink(path().c_str());
    loadSettingsFile();  // nothing stays for other tests
  }
  std::string path() const { return docs.file("settings.conf"); }
  // Loads the file; returns what went to standard error.
  std::string load() {
    CaptureFd err(2);
    loadSettingsFile();
    return err.text();
  }

  TempDir docs;
};

TEST_F(Settings, OnlyASmallRegularFileIsReadAndItsLinesForgiveBomSpacesAndCrlf) {
  const std::string line = std::string(kA) + "=1\n";
  // A line, then filler lines without an equals sign, 1,048,576 bytes in all.
  std::string exactlyOneMiB = line + std::string((1u << 20) - line.size() - 1, '#') + "\n";
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;  // null: no file
    const char* a;                                      // what TAVO_TEST_SETTING_A reads
    const char* b;
    bool refused;  // one line names the file
  };
  auto text = [this](std::string contents) {
    return [this, contents](const std::string&) { docs.write("settings.conf", contents); };
  };
  const std::vector<Case> cases = {
      {"no file", nullptr, "", "", false},
      {"plain lines", text(std::string(kA) + "=1\n" + kB + "=two words\n"), "1", "two words", false},
      {"the first line of a name counts", text(std::string(kA) + "=1\n" + kA + "=2\n"), "1", "", false},
      {"a byte order mark", text("\xEF\xBB\xBF" + std::string(kA) + "=1\n" + kB + "=2"), "1", "2", false},
      {"spaces and tabs around names and values",
       text(std::string(" \t") + kA + " \t= off \t\n" + kB + "=\t x y \n"), "off", "x y", false},
      {"CRLF", text(std::string(kA) + "=1\r\n" + kB + "=2\r\n"), "1", "2", false},
      {"lines without a name or an equals sign", text("junk\n=3\n" + std::string(kA) + "=1\n"), "1", "", false},
      {"an empty file", text(""), "", "", false},
      {"exactly 1 MiB", text(exactlyOneMiB), "1", "", false},
      {"over 1 MiB", text(exactlyOneMiB + "x"), "", "", true},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "", "", true},
      {"a symlink to /dev/zero", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }, "", "",
       true},
      {"a directory", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }, "", "", true},
      {"a symlink to a regular file",
       [this](const std::string& p) {
         docs.write("real.conf", std::string(kA) + "=1\n");
         ASSERT_EQ(symlink(docs.file("real.conf").c_str(), p.c_str()), 0);
       },
       "1", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tavotest::Watchdog dog(c.name);  // a FIFO must not block
    // What the last case read is forgotten even when this file is refused.
    docs.write("settings.conf", std::string(kA) + "=stale\n" + kB + "=stale\n");
    ASSERT_EQ(load(), "");
    ASSERT_EQ(settingValue(kA), "stale");
    ::unlink(path().c_str());
    if (c.make) c.make(path());

    const std::string err = load();
    EXPECT_EQ(settingValue(kA), c.a);
    EXPECT_EQ(settingValue(kB), c.b);
    if (c.refused) {
      EXPECT_EQ(err.find('\n'), err.size() - 1) << err;  // one line
      EXPECT_NE(err.find(path() + " refused"), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, "");
    }
    struct stat st {};
    if (lstat(path().c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      ::rmdir(path().c_str());
    else
      ::unlink(path().c_str());
  }
}

// A lookup reads what start-up read, not the file as it is now.
TEST_F(Settings, TheFileIsReadOnceAndTheEnvironmentWins) {
  docs.write("settings.conf", std::string(kA) + "=from the file\n" + kB + "=from the file\n");
  ASSERT_EQ(load(), "");
  docs.write("settings.conf", std::string(kA) + "=changed\n");
  EXPECT_EQ(settingValue(kA), "from the file");
  EXPECT_EQ(settingValue(kB), "from the file");

  setenv(kA, "from the environment", 1);
  EXPECT_EQ(settingValue(kA), "from the environment");
  setenv(kA, "", 1);  // empty counts as unset
  EXPECT_EQ(settingValue(kA), "from the file");
}

}  // namespace
