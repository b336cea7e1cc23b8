#pragma once
// Numbers from scripts where an integer is needed: truncated toward zero,
// defined for every double (NaN gives 0, out-of-range values saturate).
#include <cmath>
#include <cstdint>
#include <limits>

inline int truncToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int>::min();
  return static_cast<int>(v);  // truncates toward zero
}

// Unsigned 32-bit (times in milliseconds): negative values and NaN give 0,
// values above the range saturate.
inline uint32_t truncToUint32(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}

// A colour channel keeps the low 8 bits of the truncated integer.
inline uint8_t colorChannel(double v) { return static_cast<uint8_t>(static_cast<uint32_t>(truncToInt(v)) & 0xffu); }
