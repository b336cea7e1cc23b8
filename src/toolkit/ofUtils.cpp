/*
 * Keeps a process-wide start time and data folder in file-scope state. Derives elapsed times, data
 * paths, a capped power of two and printf-style strings from that state.
 */
#include "toolkit/ofUtils.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>

namespace {
using Clock = std::chrono::steady_clock;
// Set during static initialisation, so elapsed times count from program start until
// ofResetElapsedTimeCounter moves this point.
Clock::time_point startTime = Clock::now();
std::string dataRoot = "data/";
}  // namespace

uint64_t ofGetElapsedTimeMillis() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - startTime).count());
}

float ofGetElapsedTimef() {
  return std::chrono::duration<float>(Clock::now() - startTime).count();
}

void ofResetElapsedTimeCounter() { startTime = Clock::now(); }

void ofSetDataPathRoot(const std::string& root) {
  dataRoot = root;
  // The trailing slash lets ofToDataPath concatenate directly, so "assets" becomes "assets/". An
  // empty root stays empty, which leaves paths relative to the working directory.
  if (!dataRoot.empty() && dataRoot.back() != '/') dataRoot += '/';
}

std::string ofGetDataPathRoot() { return dataRoot; }

std::string ofToDataPath(const std::string& path, bool makeAbsolute) {
  // A leading slash marks an absolute path, which skips the root.
  std::string full = (!path.empty() && path[0] == '/') ? path : dataRoot + path;
  if (makeAbsolute && !full.empty() && full[0] != '/') {
    std::error_code ec;
    auto abs = std::filesystem::absolute(full, ec);
    // If the conversion fails, the relative path is returned unchanged.
    if (!ec) full = abs.string();
  }
  return full;
}

int ofNextPow2(int a) {
  // Doubling stops at 2^30 so the shift never overflows. ofNextPow2(5) gives 8, any a above 2^30
  // gives 2^30, and a of 1 or less gives 1.
  int rval = 1;
  while (rval < a && rval < (1 << 30)) rval <<= 1;
  return rval;
}

std::string ofVAArgsToString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The sizing call consumes args, so the writing call needs its own copy.
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out;
  if (n > 0) {
    // The extra byte is for the terminator vsnprintf writes, and it is trimmed afterwards. An n of
    // 0 or below (empty output or an encoding error) gives an empty string.
    out.resize(std::size_t(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(std::size_t(n));
  }
  va_end(again);
  return out;
}
