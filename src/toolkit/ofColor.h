#pragma once
#include <cmath>
#include <cstdint>
#include <limits>

// An RGBA colour with channels of PixelType: 0-255 bytes for ofColor, 0-1
// floats for ofFloatColor.
template <typename PixelType>
class ofColor_ {
 public:
  PixelType r{}, g{}, b{}, a{};

  ofColor_() = default;
  ofColor_(float r_, float g_, float b_, float a_ = limit()) { set(r_, g_, b_, a_); }

  // Byte channels keep the low 8 bits of the value truncated toward zero
  // (300 gives 44, -1 gives 255); NaN gives 0.
  void set(float r_, float g_, float b_, float a_ = limit()) {
    r = channel(r_);
    g = channel(g_);
    b = channel(b_);
    a = channel(a_);
  }

  static constexpr float limit() { return std::numeric_limits<PixelType>::is_integer ? 255.f : 1.f; }

 private:
  static PixelType channel(float v) {
    if constexpr (std::numeric_limits<PixelType>::is_integer) {
      if (std::isnan(v)) return 0;
      double t = std::trunc(double(v));
      if (t >= 2147483647.0) t = 2147483647.0;
      if (t <= -2147483648.0) t = -2147483648.0;
      return static_cast<PixelType>(static_cast<uint32_t>(static_cast<int32_t>(t)));
    } else {
      return static_cast<PixelType>(v);
    }
  }
};

using ofColor = ofColor_<unsigned char>;
using ofFloatColor = ofColor_<float>;
static_assert(sizeof(ofColor) == 4);
