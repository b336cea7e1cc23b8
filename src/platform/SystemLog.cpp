/*
 * Formats a printf-style message, then writes it to standard error under one mutex, with local
 * time to the millisecond, the process id and the thread id, adding a newline when it has none.
 */
#include "platform/SystemLog.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace {
std::string processAndThread() {
  char buf[64];
  std::snprintf(buf, sizeof buf, "tavo[%ld:%ld]", static_cast<long>(getpid()), static_cast<long>(syscall(SYS_gettid)));
  return buf;
}
}  // namespace

void NSLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // Measures first on a copy, since a va_list can be read only once.
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::vector<char> text(n > 0 ? static_cast<std::size_t>(n) + 1 : 1, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);

  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);

  const bool newline = n > 0 && text[static_cast<std::size_t>(n) - 1] == '\n';
  static std::mutex lineMutex;
  std::lock_guard<std::mutex> guard(lineMutex);
  // Milliseconds come from nanoseconds: 123456789 ns prints as 123.
  std::fprintf(stderr, "%s.%03ld %s %s%s", stamp, now.tv_nsec / 1000000, processAndThread().c_str(), text.data(),
               newline ? "" : "\n");
  std::fflush(stderr);
}
