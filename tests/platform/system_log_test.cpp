/*
 * Checks that each NSLog call writes exactly one line to standard error, with a timestamp and a
 * "tavo[pid:tid]" prefix, and that lines from threads running at once come out whole and in each
 * thread's own order. afterPrefix checks the prefix's shape and returns the text after it, or a
 * marked string that makes the comparison fail. lines splits captured output at newlines and flags
 * an unterminated tail.
 */
#include "platform/SystemLog.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Headless.h"

namespace {
// "YYYY-MM-DD HH:MM:SS.mmm tavo[pid:tid] " in front of the text; returns the text.
std::string afterPrefix(const std::string& line) {
  // 'd' stands for any digit; every other character must match exactly.
  const std::string shape = "dddd-dd-dd dd:dd:dd.ddd tavo[";
  if (line.size() < shape.size()) return "<short: " + line + ">";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool ok = shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == shape[i];
    if (!ok) return "<bad prefix: " + line + ">";
  }
  std::size_t i = shape.size();
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
    return i > start;
  };
  // After "tavo[" come digits, ':', digits and "] ". For example, "tavo[12:34] hi" returns "hi".
  if (!digits() || line[i++] != ':' || !digits() || line.compare(i, 2, "] ") != 0) return "<bad ids: " + line + ">";
  return line.substr(i + 2);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      // A tail without a newline is marked, so a partial last line fails the comparison instead of
      // passing.
      out.push_back("<unterminated: " + text.substr(start) + ">");
      break;
    }
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}
}  // namespace

TEST(SystemLog, OneTimestampedLinePerCallOnStandardError) {
  tavotest::CaptureFd err(2);
  NSLog("friends %s", "return {};");
  // A newline at the end of the format is not doubled: the text stays "movie complete" on one
  // line.
  NSLog("movie complete\n");
  NSLog("%s", "");
  const std::vector<std::string> got = lines(err.text());
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(afterPrefix(got[0]), "friends return {};");
  EXPECT_EQ(afterPrefix(got[1]), "movie complete");
  EXPECT_EQ(afterPrefix(got[2]), "");
}

TEST(SystemLog, LinesFromThreadsNeverInterleave) {
  tavotest::CaptureFd err(2);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) NSLog("thread %d line %d %s", t, i, std::string(100, 'x').c_str());
    });
  for (auto& th : threads) th.join();
  const std::vector<std::string> got = lines(err.text());
  // 4 threads × 200 lines gives 800. Each line must parse, its index must follow its thread's
  // previous one, and its 100 'x' must arrive whole.
  ASSERT_EQ(got.size(), 800u);
  std::vector<int> next(4, 0);
  for (const std::string& line : got) {
    const std::string text = afterPrefix(line);
    int t = -1, i = -1;
    char tail[128] = {};
    ASSERT_EQ(std::sscanf(text.c_str(), "thread %d line %d %127s", &t, &i, tail), 3) << line;
    ASSERT_TRUE(t >= 0 && t < 4) << line;
    EXPECT_EQ(i, next[t]++) << line;  // each thread's lines whole and in order
    EXPECT_EQ(std::string(tail), std::string(100, 'x'));
  }
}
