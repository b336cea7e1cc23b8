#pragma once
// Waiting on the web engine in tests: it works in other processes, so a test
// pumps its main context (and, when given, runs frames) until what it waits
// for happens, with a deadline rather than a fixed sleep.
#include <SDL2/SDL.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/WebView.h"

namespace tavotest {

// Pumps (and calls step, when given, each round) until done() or the limit;
// returns done().
inline bool pumpUntil(const std::function<bool()>& done, const std::function<void()>& step = {},
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (step)
      step();
    else
      pumpWebViews();
    SDL_Delay(1);
  }
  return true;
}

// One process's line of /proc/<pid>/stat: its name, state, parent and CPU
// time. False when the process is gone.
struct ProcessStat {
  std::string name;
  char state = '?';
  pid_t parent = 0;
  long cpuTicks = 0;  // user and system time, in clock ticks
};
inline bool processStat(pid_t pid, ProcessStat& out) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  // The name is in parentheses and may hold spaces; the fields follow the last ")".
  const auto open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return false;
  out.name = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 2));
  std::vector<std::string> f;
  for (std::string field; rest >> field && f.size() < 13;) f.push_back(field);
  if (f.size() < 13) return false;
  out.state = f[0][0];
  out.parent = pid_t(std::stol(f[1]));
  out.cpuTicks = std::stol(f[11]) + std::stol(f[12]);
  return true;
}

// The web engine's page processes the process started that are still running.
inline std::vector<pid_t> pageProcessesOf(pid_t parent) {
  std::vector<pid_t> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    ProcessStat st;
    if (processStat(pid_t(std::stol(name)), st) && st.parent == parent && st.name == "WPEWebProcess" &&
        st.state != 'Z')
      out.push_back(pid_t(std::stol(name)));
  }
  return out;
}

// The page process of the parent that is spinning (a page stuck in a script):
// the one that gains the most CPU time over half a second, at least a
// twentieth of it, within the limit; -1 when none does. The engine may keep an
// idle spare process beside the page's.
inline pid_t spinningPageProcess(pid_t parent, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const long minimum = sysconf(_SC_CLK_TCK) / 40;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::vector<std::pair<pid_t, long>> before;
    for (pid_t pid : pageProcessesOf(parent)) {
      ProcessStat st;
      if (processStat(pid, st)) before.emplace_back(pid, st.cpuTicks);
    }
    SDL_Delay(500);
    pid_t best = -1;
    long most = minimum - 1;
    for (const auto& [pid, ticks] : before) {
      ProcessStat st;
      if (processStat(pid, st) && st.state != 'Z' && st.cpuTicks - ticks > most) {
        most = st.cpuTicks - ticks;
        best = pid;
      }
    }
    if (best > 0) return best;
  }
  return -1;
}

// Gone, or ended and not yet reaped.
inline bool processEnded(pid_t pid) {
  ProcessStat st;
  return !processStat(pid, st) || st.state == 'Z' || st.state == 'X';
}

}  // namespace tavotest
