#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Headless.h"

using tavotest::TempDir;

namespace {

struct TavoRun {
  int status = -1;  // exit status, or -1 when killed by a signal
  std::string out, err;
};

// Starts the real executable with its output in files; optionally sends a
// signal once the given text has appeared on its standard output.
TavoRun runTavo(const std::vector<std::string>& args, int signalAfterStart = 0,
               const std::string& signalWhen = "loaded tavo: ", int settleMs = 100) {
  const char* exe = TAVO_EXE_PATH;
  TempDir io;
  std::string outPath = io.file("out"), errPath = io.file("err");
  pid_t pid = fork();
  if (pid == 0) {
    freopen(outPath.c_str(), "w", stdout);
    freopen(errPath.c_str(), "w", stderr);
    std::vector<char*> argv{const_cast<char*>(exe)};
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe, argv.data());
    _exit(127);
  }
  if (signalAfterStart) {
    for (int i = 0; i < 2000 && tavotest::readFile(outPath).find(signalWhen) == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    kill(pid, signalAfterStart);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  TavoRun r;
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  r.out = tavotest::readFile(outPath);
  r.err = tavotest::readFile(errPath);
  return r;
}

}  // namespace

TEST(EndToEnd, ExampleGameRunsHeadlessForSomeFrames) {
  TempDir docs;
  TavoRun r = runTavo({"--headless", "--frames", "20", "--documents", docs.path(), tavotest::exampleDataPath()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("start time: "), std::string::npos);
  EXPECT_NE(r.out.find("tavo loaded\n"), std::string::npos);
  EXPECT_NE(r.out.find("loaded tavo: "), std::string::npos);
  EXPECT_NE(r.out.find("exit after 20 frames"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("worker read: The lighthouse on the north cliff is lit again.\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("error"), std::string::npos) << r.err;
}

TEST(EndToEnd, SignalEndsLikeAWindowClose) {
  TempDir docs;
  TavoRun r = runTavo({"--headless", "--documents", docs.path(), tavotest::exampleDataPath()}, SIGTERM);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("exit after "), std::string::npos) << r.out;
}

// A signal while the game is still starting ends it the same way, after setup.
TEST(EndToEnd, SignalDuringStartUpEndsLikeAWindowClose) {
  TempDir docs;
  TavoRun r = runTavo({"--headless", "--documents", docs.path(), tavotest::exampleDataPath()}, SIGINT,
                      "start time: ", 0);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("exit after "), std::string::npos) << r.out;
}

TEST(EndToEnd, BadArgumentsGiveUsageAndStatus2) {
  for (std::vector<std::string> args : {std::vector<std::string>{"--frames"}, {"--nope"}, {"a", "b"}}) {
    TavoRun r = runTavo(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("usage: tavo [--headless] [--frames N] [--documents DIR] [DATA_DIR]"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// The game's end neither waits for a worker's run nor trips over it.
TEST(EndToEnd, EndsPromptlyWhileAWorkerRuns) {
  TempDir data, docs;
  data.write("veldorin_/core.lua",
             "tavoAsycCurl():process('local t = os.time() while os.time() - t < 10 do end return 1', "
             "function() print('never') end)\n");
  const auto start = std::chrono::steady_clock::now();
  TavoRun r = runTavo({"--headless", "--frames", "3", "--documents", docs.path(), data.path()});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_LT(took, std::chrono::seconds(8));
  EXPECT_EQ(r.out.find("never"), std::string::npos) << r.out;
}
