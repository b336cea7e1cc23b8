// Opening URLs outside: only http, https and mailto, escaped to a legal URL,
// handed to the opener as one argument (never through a shell); without a
// display only logged.
#include "platform/UrlOpener.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Headless.h"

using tavotest::CaptureFd;
using tavotest::TempDir;

TEST(UrlOpener, OnlyWebAndMailUrlsAreOpenedEscaped) {
  // Pairs of input and expected urlForOpening result, where an empty result means refused. The
  // scheme matches in any case and is kept as written. Spaces, quotes, angle brackets, control
  // bytes, bytes above 0x7F and {|}\^` become upper-case %XX. An existing %25 is kept, while a
  // lone % becomes %25, and the URL stops at an embedded NUL.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://example.org/", "http://example.org/"},
      {"HTTPS://example.org/a b?q=\"x\"&y=<1>", "HTTPS://example.org/a%20b?q=%22x%22&y=%3C1%3E"},
      {"mailto:someone@example.org?subject=Hi there", "mailto:someone@example.org?subject=Hi%20there"},
      {"https://example.org/caf\xc3\xa9", "https://example.org/caf%C3%A9"},
      {"https://example.org/100%25 and 100%", "https://example.org/100%25%20and%20100%25"},
      {"https://example.org/a\nb\x7f", "https://example.org/a%0Ab%7F"},
      {"https://example.org/{|}\\^`", "https://example.org/%7B%7C%7D%5C%5E%60"},
      {std::string("https://example.org/cut\0; rm -rf /", 35), "https://example.org/cut"},
      {"file:///etc/passwd", ""},
      {"javascript:alert(1)", ""},
      {"plb:exitBrowser", ""},
      {"-v https://example.org", ""},
      {"example.org", ""},
      {":nothing", ""},
      {"", ""},
  };
  // PrintToString shows the input with its control bytes escaped in a failure message.
  for (const auto& [in, want] : cases) EXPECT_EQ(urlForOpening(in), want) << testing::PrintToString(in);
}

TEST(UrlOpener, WithoutADisplayTheUrlIsOnlyLogged) {
  CaptureFd err(2);
  // Without a display, an accepted URL is logged escaped and the call returns true. A refused one
  // returns false, and its text never appears in the log.
  EXPECT_TRUE(openUrlOutside("https://example.org/a b"));
  EXPECT_FALSE(openUrlOutside("file:///etc/passwd"));
  const std::string log = err.text();
  EXPECT_NE(log.find("openUrl: https://example.org/a%20b (no display: not opened)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("openUrl: refused (only http, https and mailto URLs open)\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("passwd"), std::string::npos) << log;
}

TEST(UrlOpener, TheRecorderSeesWhatWouldOpen) {
  std::vector<std::string> seen;
  // The recorder sees only accepted URLs, and passing an empty function removes it.
  setUrlRecorderForTesting([&](const std::string& url) { seen.push_back(url); });
  EXPECT_TRUE(openUrlOutside("mailto:a@b.c"));
  EXPECT_FALSE(openUrlOutside("ftp://x"));
  setUrlRecorderForTesting({});
  EXPECT_EQ(seen, std::vector<std::string>{"mailto:a@b.c"});
}

// The opener gets the URL as one argument, however it reads to a shell.
TEST(UrlOpener, TheProgramGetsTheUrlAsOneArgument) {
  TempDir dir;
  const std::string out = dir.file("args");
  // A script named xdg-open, put first on PATH, writes its argument count and then each argument
  // on its own line. It writes through a temporary file and mv, so the poll below never reads half
  // a file.
  dir.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + out + ".tmp\"\nmv \"" + out + ".tmp\" \"" +
                                out + "\"\n");
  chmod(dir.file("bin/xdg-open").c_str(), 0755);
  const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (dir.file("bin") + ":" + oldPath).c_str(), 1);
  const std::string url = urlForOpening("https://example.org/?q=$(touch pwned);`id`|x&y");
  std::string why;
  const bool started = spawnDetached({"xdg-open", url}, why);
  // PATH is restored right after the start, before any assertion can end the test.
  setenv("PATH", oldPath.c_str(), 1);
  ASSERT_TRUE(started) << why;
  std::string got;
  // Polls for up to 2000 × 5 ms, which is 10 s.
  for (int i = 0; i < 2000 && got.empty(); ++i) {
    got = tavotest::readFile(out);
    if (got.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Exactly one argument, equal to the URL, and no pwned file, so no shell expanded the $(...).
  EXPECT_EQ(got, "1\n" + url + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("pwned")));

  // A program that PATH cannot find fails, and why is filled with the reason.
  EXPECT_FALSE(spawnDetached({"tavo-no-such-program"}, why));
  EXPECT_FALSE(why.empty());
}
