// The clipboard under X11, on a virtual display of the test's own (Xvfb)
// with xclip as the owner: small texts come at once, large ones in pieces
// (INCR), and both arrive whole, or up to the bound asked for.
#include "toolkit/ofClipboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "Headless.h"
#include "Watchdog.h"

// Last: Xlib's None macro would break gtest's own None.
#include <X11/Xlib.h>

namespace {

bool onPath(const char* program) {
  const std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// A child process; stdinPath (when given) is its standard input, its output goes nowhere.
pid_t spawn(const std::vector<std::string>& args, const std::string& stdinPath = "", int keepFd = -1) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int null = open("/dev/null", O_RDWR);
  const int in = stdinPath.empty() ? null : open(stdinPath.c_str(), O_RDONLY);
  dup2(in, 0);
  dup2(null, 1);
  dup2(null, 2);
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != keepFd) close(fd);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

void end(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

class X11Clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onPath("Xvfb") || !onPath("xclip")) GTEST_SKIP() << "Xvfb or xclip is not installed (scripts/install-deps.sh)";
    // Xvfb picks a free display and writes its number to the pipe once it is
    // ready. Without -noreset it resets whenever its last client leaves (the
    // owner ended between cases) and refuses connections meanwhile.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    xvfb_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-noreset", "-nolisten", "tcp", "-screen", "0",
                   "64x64x24"},
                  "", fds[1]);
    close(fds[1]);
    std::string number;
    char c;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display_ = ":" + number;
  }
  void TearDown() override {
    end(xclip_);
    end(xvfb_);
  }

  // xclip owns the clipboard with the text (and serves it until ended).
  void copy(const std::string& text) {
    end(xclip_);
    files_.write("clip", text);
    xclip_ = spawn({"xclip", "-quiet", "-display", display_, "-selection", "clipboard", "-i"}, files_.file("clip"));
    Display* d = XOpenDisplay(display_.c_str());
    ASSERT_NE(d, nullptr);
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (XGetSelectionOwner(d, clipboard) == None && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool owned = XGetSelectionOwner(d, clipboard) != None;
    XCloseDisplay(d);
    ASSERT_TRUE(owned) << "xclip did not take the clipboard";
  }

  std::string display_;
  pid_t xvfb_ = -1, xclip_ = -1;
  tavotest::TempDir files_;
};

TEST_F(X11Clipboard, SmallAndLargeTextsArriveWholeOrUpToTheBound) {
  tavotest::Watchdog dog("X11 clipboard", std::chrono::seconds(120));
  std::string text, why;
  // Nothing copied yet: no text, no failure.
  ASSERT_TRUE(ofGetX11ClipboardText(display_.c_str(), 100, text, why)) << why;
  EXPECT_EQ(text, "");

  std::string large;  // over the size xclip sends at once
  for (uint32_t i = 0; large.size() < (3u << 20); ++i) large += std::to_string(i) + ",";
  struct Case {
    std::string copied;
    std::size_t max;
  };
  const Case cases[] = {
      {std::string(200 * 1024, 's'), SIZE_MAX},
      {large, SIZE_MAX},
      {large, (1u << 20) + 1},
      {large, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.copied.size()) + " bytes, up to " + std::to_string(c.max));
    ASSERT_NO_FATAL_FAILURE(copy(c.copied));
    // Twice: the owner still serves the text after a read that kept part of it.
    for (int read = 0; read < 2; ++read) {
      ASSERT_TRUE(ofGetX11ClipboardText(display_.c_str(), c.max, text, why)) << why;
      EXPECT_EQ(text.size(), std::min(c.max, c.copied.size()));
      EXPECT_TRUE(text == c.copied.substr(0, text.size()));
    }
  }
}

}  // namespace
