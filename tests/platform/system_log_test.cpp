#include "platform/SystemLog.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Headless.h"

namespace {

// The message of a log line "YYYY-MM-DD HH:MM:SS.mmm tavo[PID:TID] message";
// false when the line does not have that shape.
bool logMessage(const std::string& line, std::string& message) {
  static const std::string stamp = "0000-00-00 00:00:00.000 tavo[";
  if (line.size() < stamp.size()) return false;
  for (std::size_t i = 0; i < stamp.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
    if (stamp[i] == '0' ? !digit : line[i] != stamp[i]) return false;
  }
  std::size_t i = stamp.size();
  auto digits = [&] {
    const std::size_t from = i;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
    return i > from;
  };
  if (!digits() || line.compare(i, 1, ":") != 0) return false;
  ++i;
  if (!digits() || line.compare(i, 2, "] ") != 0) return false;
  message = line.substr(i + 2);
  return true;
}

// The text's lines, each ended by a newline (a last line without one is
// returned as it is).
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace

TEST(SystemLog, OneTimestampedLinePerCallOnStandardError) {
  tavotest::CaptureFd err(2);
  NSLog("friends %s", "return {};");
  NSLog("movie complete\n");
  NSLog("%s", "");
  const std::string text = err.text();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const std::vector<std::string> got = lines(text);
  const std::vector<std::string> want = {"friends return {};", "movie complete", ""};
  ASSERT_EQ(got.size(), want.size()) << text;
  for (std::size_t i = 0; i < want.size(); ++i) {
    std::string message;
    EXPECT_TRUE(logMessage(got[i], message)) << got[i];
    EXPECT_EQ(message, want[i]);
  }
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
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const std::vector<std::string> got = lines(text);
  EXPECT_EQ(got.size(), 800u);
  // Each thread's lines whole and in its own order.
  int next[4] = {0, 0, 0, 0};
  for (const std::string& line : got) {
    std::string message;
    ASSERT_TRUE(logMessage(line, message)) << line;
    int t = -1, i = -1, used = 0;
    ASSERT_EQ(std::sscanf(message.c_str(), "thread %d line %d %n", &t, &i, &used), 2) << line;
    ASSERT_TRUE(t >= 0 && t < 4) << line;
    EXPECT_EQ(i, next[t]++) << line;
    EXPECT_EQ(message.substr(std::size_t(used)), std::string(100, 'x')) << line;
  }
}
