#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Headless.h"

using tavotest::TempDir;

namespace {

struct TavoRun {
  int status = -1;  // exit status, or -1 when killed by a signal
  int signal = 0;   // the signal that killed it
  std::string out, err;
};

// Whether text has appeared in the file within a few seconds.
bool waitForText(const std::string& path, const std::string& text) {
  for (int i = 0; i < 2000; ++i) {
    if (tavotest::readFile(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Starts the real executable with its output in files and runs `during` with
// its pid and the path of its standard output. A run that has not ended
// 20 seconds later is killed (SIGKILL), so a hang fails instead of blocking.
TavoRun runTavoWith(const std::vector<std::string>& args,
                    const std::function<void(pid_t, const std::string&)>& during) {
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
  if (during) during(pid, outPath);
  int wstatus = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (waitpid(pid, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  TavoRun r;
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  r.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  r.out = tavotest::readFile(outPath);
  r.err = tavotest::readFile(errPath);
  return r;
}

// Optionally sends a signal once the given text has appeared on standard output.
TavoRun runTavo(const std::vector<std::string>& args, int signalAfterStart = 0,
               const std::string& signalWhen = "loaded tavo: ", int settleMs = 100) {
  return runTavoWith(args, [&](pid_t pid, const std::string& outPath) {
    if (!signalAfterStart) return;
    waitForText(outPath, signalWhen);
    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    kill(pid, signalAfterStart);
  });
}

// A game folder whose main script is the given text.
struct GameDir {
  TempDir data, docs;
  explicit GameDir(const std::string& coreLua) { data.write("veldorin_/core.lua", coreLua); }
  std::vector<std::string> args() const { return {"--headless", "--documents", docs.path(), data.path()}; }
};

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

TEST(EndToEnd, SighupEndsLikeAWindowClose) {
  TempDir docs;
  TavoRun r = runTavo({"--headless", "--documents", docs.path(), tavotest::exampleDataPath()}, SIGHUP);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("exit after "), std::string::npos) << r.out;
}

// A signal interrupts a script stuck in a loop: the loop's callback reports
// the interruption as its error, then the game ends as on a window close (its
// exit callback still runs).
TEST(EndToEnd, ASignalInterruptsAStuckScript) {
  GameDir game(
      "function tavo.update() print('stuck') while true do os.clock() end end\n"
      "function tavo.exit() print('exit ran') end\n");
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    TavoRun r = runTavo(game.args(), sig, "stuck\n", 50);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("[ error ] Tavo update error\n[ error ] "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("interrupted!"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("exit ran\n"), std::string::npos) << r.out;
  }
  // The main script itself, stuck while the game starts.
  GameDir startup("print('stuck') while true do os.clock() end");
  TavoRun r = runTavo(startup.args(), SIGTERM, "stuck\n", 50);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Tavo execute file error\n[ error ] "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("interrupted!"), std::string::npos) << r.err;
}

// LuaJIT's compiled loops never run hooks, so `while true do end` does not
// notice the first signal, nor does a Pd [until] loop that never stops; the
// second signal ends the process at once.
TEST(EndToEnd, ASecondSignalEndsTheProcessAtOnce) {
  GameDir jitLoop("function tavo.update() print('stuck') while true do end end");
  GameDir pdLoop("p = tavoPd() function tavo.update() print('stuck') p:sendBang('forever') end");
  pdLoop.data.write("veldorin_/pd_audio/main_audio.pd",
                    "#N canvas 0 0 450 300 12;\n#X obj 30 30 r forever;\n#X obj 30 60 until;\n"
                    "#X obj 30 90 f;\n#X connect 0 0 1 0;\n#X connect 1 0 2 0;\n");
  for (const GameDir* game : {&jitLoop, &pdLoop}) {
    TavoRun r = runTavoWith(game->args(), [](pid_t pid, const std::string& out) {
      waitForText(out, "stuck\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      kill(pid, SIGTERM);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      kill(pid, SIGTERM);
    });
    EXPECT_EQ(r.signal, SIGTERM) << r.status << r.err;
  }
}

// os.exit from a script (a Quit button), in the main script or in a worker:
// the process ends with its status, every run. The main thread does the
// ending, so the sound stream is closed before the process's statics go and
// no frame is drawn during the clean-up (under AddressSanitizer either
// shows); a worker's thread goes no further than its os.exit.
TEST(EndToEnd, OsExitEndsTheProcessCleanlyWithItsStatus) {
  const std::string drawing =
      "local g = tavoGraphics() g:setFrameRate(0)\n"
      "function tavo.draw() for i = 1, 50 do g:drawRect(i, i, 10, 10) end end\n"
      "function cb() print('callback') end\n";
  const std::string spin = "local t = os.clock() while os.clock() - t < 0.1 do end ";
  struct Case {
    const char* name;
    std::string coreLua;
    int status;
  };
  const Case cases[] = {
      {"main script", drawing + "local n = 0 function tavo.update() n = n + 1 if n == 20 then os.exit(3) end end", 3},
      {"worker", drawing + "tavoAsycCurl():process(\"" + spin + "os.exit(3) print('went on')\", cb)", 3},
      {"worker, false", drawing + "tavoAsycCurl():process(\"" + spin + "os.exit(false)\", cb)", 1},
      {"worker, no status", drawing + "tavoAsycCurl():process(\"" + spin + "os.exit()\", cb)", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameDir game(c.coreLua);
    for (int i = 0; i < 4; ++i) {
      TavoRun r = runTavo(game.args());
      EXPECT_EQ(r.status, c.status) << r.signal << r.err;
      EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
      EXPECT_EQ(r.out.find("went on"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("callback"), std::string::npos) << r.out;
    }
  }
}

// The random seed is taken at start-up, once the documents folder (and so its
// settings file) is known; a setting that is no seed is named.
TEST(EndToEnd, StartUpSeedsFromTheSettings) {
  GameDir game("");
  game.docs.write("settings.conf", "TAVO_RANDOM_SEED=tomorrow\n");
  std::vector<std::string> args = game.args();
  args.insert(args.begin(), {"--frames", "1"});
  TavoRun r = runTavo(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("tavo: TAVO_RANDOM_SEED=tomorrow is not a whole number from 0 to 4294967295; the seed comes "
                       "from the clock\n"),
            std::string::npos)
      << r.err;
}

// settings.conf is read at start-up, from the documents folder the command
// line names; a FIFO there is refused with one line, not waited on.
TEST(EndToEnd, ASettingsFileThatIsNoRegularFileIsRefusedAtStartUp) {
  GameDir game("print('ran')");
  const std::string settings = game.docs.file("settings.conf");
  ASSERT_EQ(mkfifo(settings.c_str(), 0600), 0);
  std::vector<std::string> args = game.args();
  args.insert(args.begin(), {"--frames", "3"});
  TavoRun r = runTavo(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("ran\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("settings: " + settings + " refused (not a regular file)"), std::string::npos) << r.err;
}

TEST(EndToEnd, AMissingGameIsOneLineAndStatus2) {
  TempDir empty;
  const std::string missing = empty.file("nowhere");
  TavoRun r = runTavo({"--headless", missing});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tavo: no data folder at " + missing + "\n");
  r = runTavo({"--headless", empty.path()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tavo: no game in " + empty.path() + ": " + empty.file("veldorin_/core.lua") + " is missing\n");
  EXPECT_EQ(r.out, "");
}

TEST(EndToEnd, HelpPrintsTheUsage) {
  TavoRun r = runTavo({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "usage: tavo [--headless] [--frames N] [--documents DIR] [DATA_DIR]\n");
  EXPECT_EQ(r.err, "");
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
