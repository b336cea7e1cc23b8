#include "platform/SystemLog.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <vector>

#include "Headless.h"

TEST(SystemLog, OneTimestampedLinePerCallOnStandardError) {
  tavotest::CaptureFd err(2);
  NSLog("friends %s", "return {};");
  NSLog("movie complete\n");
  NSLog("%s", "");
  const std::string text = err.text();
  const std::string prefix = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} tavo\[\d+:\d+\] )";
  EXPECT_TRUE(std::regex_match(text, std::regex(prefix + "friends return \\{\\};\n" + prefix + "movie complete\n" +
                                                prefix + "\n")))
      << text;
}

TEST(SystemLog, LinesFromThreadsNeverInterleave) {
  tavotest::CaptureFd err(2);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) NSLog("thread %d line %d %s", t, i, std::string(100, 'x').c_str());
    });
  for (auto& th : threads) th.join();
  const std::string text = err.text();
  std::size_t lines = 0, start = 0;
  const std::regex line(R"(\S+ \S+ tavo\[\d+:\d+\] thread \d line \d+ x{100})");
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_TRUE(std::regex_match(text.substr(start, end - start), line)) << text.substr(start, end - start);
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, 800u);
}
