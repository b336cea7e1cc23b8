#pragma once
// The real tavo executable as a child process, its output in files, for tests
// that talk to it while it runs. TAVO_EXE_PATH is defined for every test program.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Headless.h"

namespace tavotest {

class TavoProcess {
 public:
  // Starts tavo with the arguments and extra environment variables.
  explicit TavoProcess(const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::string>>& env = {}) {
    const std::string out = outPath(), err = errPath();
    pid_ = fork();
    if (pid_ == 0) {
      if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) _exit(126);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(TAVO_EXE_PATH)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(TAVO_EXE_PATH, argv.data());
      _exit(127);
    }
  }
  ~TavoProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  TavoProcess(const TavoProcess&) = delete;
  TavoProcess& operator=(const TavoProcess&) = delete;

  std::string out() const { return readFile(outPath()); }
  std::string err() const { return readFile(errPath()); }

  // Polls standard output for the text; false when the limit passes first or
  // the process has ended without writing it.
  bool waitForOutput(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (out().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !running()) return out().find(text) != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  void signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
  }
  pid_t pid() const { return pid_; }

  // Waits for the end: the exit status, or -1 when a signal ended it.
  int wait() {
    if (pid_ <= 0) return status_;
    int wstatus = 0;
    waitpid(pid_, &wstatus, 0);
    pid_ = -1;
    status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return status_;
  }

 private:
  bool running() {
    if (pid_ <= 0) return false;
    int wstatus = 0;
    if (waitpid(pid_, &wstatus, WNOHANG) != pid_) return true;
    pid_ = -1;
    status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return false;
  }
  std::string outPath() const { return io_.file("out"); }
  std::string errPath() const { return io_.file("err"); }

  TempDir io_;
  pid_t pid_ = -1;
  int status_ = -1;
};

}  // namespace tavotest
