/*
 * Locates the running executable through /proc/self/exe and parses the arguments into a
 * CommandLine, stopping at the first bad one with a reason.
 */
#include "platform/CommandLine.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

std::filesystem::path executableFolder() {
  char exe[PATH_MAX];
  // readlink writes no terminator, so one byte is held back for it.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  exe[n] = '\0';
  return std::filesystem::path(exe).parent_path();
}

const char* commandLineUsage() {
  return "usage: tavo [--headless] [--frames N] [--documents DIR] [DATA_DIR]";
}

bool parseCommandLine(int argc, char** argv, CommandLine& out, std::string& error) {
  // Resets out so that fields from an earlier parse do not carry over.
  out = CommandLine{};
  bool haveData = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help") {
      out.help = true;
    } else if (arg == "--headless") {
      out.headless = true;
    } else if (arg == "--frames" || arg == "--documents") {
      // An option that needs a value cannot be the last argument.
      if (i + 1 >= argc) {
        error = std::string(arg) + " needs a value";
        return false;
      }
      std::string value = argv[++i];
      if (arg == "--documents") {
        if (value.empty()) {
          error = "--documents needs a folder";
          return false;
        }
        out.documentsDir = value;
      } else {
        char* end = nullptr;
        // errno is cleared so that ERANGE refers to this call alone; "", "12x", out-of-range
        // numbers and negative numbers such as "-5" are rejected.
        errno = 0;
        long n = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || errno == ERANGE || n < 0) {
          error = "--frames needs a whole number, not '" + value + "'";
          return false;
        }
        out.frames = n;
      }
    } else if (!arg.empty() && arg[0] == '-') {
      error = "unknown option '" + std::string(arg) + "'";
      return false;
    } else if (haveData) {
      error = "only one data folder may be given";
      return false;
    } else {
      out.dataDir = std::string(arg);
      haveData = true;
    }
  }
  return true;
}
