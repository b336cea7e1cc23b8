#include "app/RandomSeed.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Settings.h"

namespace {
constexpr const char* kSetting = "TAVO_RANDOM_SEED";

// Launches a moment apart, or processes started together, still get seeds
// far apart (the finaliser of splitmix64).
unsigned clockSeed() {
  uint64_t x = uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
  x ^= uint64_t(getpid()) << 40;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return unsigned(x ^ (x >> 32));
}
}  // namespace

unsigned startupRandomSeed() {
  const std::string fixed = settingValue(kSetting);
  if (fixed.empty()) return clockSeed();
  // Digits only: strtoull alone would take a sign, spaces and a tail.
  if (fixed.find_first_not_of("0123456789") == std::string::npos) {
    errno = 0;
    const unsigned long long value = std::strtoull(fixed.c_str(), nullptr, 10);
    if (errno == 0 && value <= 0xffffffffULL) return unsigned(value);
  }
  std::fprintf(stderr, "tavo: %s=%s is not a whole number from 0 to 4294967295; the seed comes from the clock\n",
               kSetting, fixed.c_str());
  return clockSeed();
}
