/*
 * Stores an image as one flat vector of interleaved channels, with width, height and channel count
 * kept beside it. allocate sizes and zero-fills the vector, clear frees it, and the conversions
 * rebuild it while keeping the three numbers in step with its length.
 */
#pragma once
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

enum ofImageType { OF_IMAGE_GRAYSCALE = 0, OF_IMAGE_COLOR = 1, OF_IMAGE_COLOR_ALPHA = 2, OF_IMAGE_UNDEFINED = 3 };

// Pixels in rows from the top, each row tightly packed, channels interleaved.
template <typename PixelType>
class ofPixels_ {
 public:
  void allocate(int w, int h, int channels) {
    // A negative size empties the image rather than wrapping to a huge count; a zero dimension
    // also leaves it empty.
    if (w < 0 || h < 0 || channels < 0) w = h = channels = 0;
    data_.assign(std::size_t(w) * std::size_t(h) * std::size_t(channels), PixelType{});
    width_ = w;
    height_ = h;
    channels_ = channels;
  }

  void clear() {
    data_.clear();
    data_.shrink_to_fit();
    width_ = height_ = channels_ = 0;
  }

  // Exchanges the first and third channel of every pixel (BGR <-> RGB).
  void swapRgb() {
    if (channels_ < 3) return;
    // Steps one pixel at a time and stops before a pixel whose third channel would lie past the
    // end.
    for (std::size_t i = 0; i + 2 < data_.size(); i += std::size_t(channels_)) std::swap(data_[i], data_[i + 2]);
  }

  // Converts to 1 (grey), 2 (grey and alpha), 3 (RGB) or 4 (RGBA) channels.
  // Grey spreads to every colour channel, colour folds to its luminance, a
  // missing alpha is opaque.
  void setNumChannels(int n) {
    // Nothing changes for a request outside 1..4, for the current count, or when the current count
    // is outside 1..4, as on an unallocated image.
    if (n == channels_ || n < 1 || n > 4 || channels_ < 1 || channels_ > 4) return;
    std::vector<PixelType> out(std::size_t(width_) * std::size_t(height_) * std::size_t(n));
    const std::size_t count = std::size_t(width_) * std::size_t(height_);
    // Opaque alpha is the type's maximum for integer pixels, 255 for bytes, and 1.0 for
    // floating-point pixels.
    const double full = maxValue();
    for (std::size_t i = 0; i < count; ++i) {
      const PixelType* s = &data_[i * std::size_t(channels_)];
      double r, g, b, a = full;
      if (channels_ <= 2) {
        r = g = b = double(s[0]);
        if (channels_ == 2) a = double(s[1]);
      } else {
        r = double(s[0]);
        g = double(s[1]);
        b = double(s[2]);
        if (channels_ == 4) a = double(s[3]);
      }
      PixelType* d = &out[i * std::size_t(n)];
      if (n <= 2) {
        // The weights 77, 150 and 29 sum to 256, so white stays white. Red 255 alone gives 255 ×
        // 77 / 256 ≈ 76.7, which rounds to 77 for bytes.
        d[0] = fromDouble((r * 77.0 + g * 150.0 + b * 29.0) / 256.0);
        if (n == 2) d[1] = fromDouble(a);
      } else {
        d[0] = fromDouble(r);
        d[1] = fromDouble(g);
        d[2] = fromDouble(b);
        if (n == 4) d[3] = fromDouble(a);
      }
    }
    data_ = std::move(out);
    channels_ = n;
  }

  void setImageType(ofImageType type) {
    // Only the three defined types act; OF_IMAGE_UNDEFINED leaves the pixels alone.
    if (type == OF_IMAGE_GRAYSCALE) setNumChannels(1);
    if (type == OF_IMAGE_COLOR) setNumChannels(3);
    if (type == OF_IMAGE_COLOR_ALPHA) setNumChannels(4);
  }

  ofImageType getImageType() const {
    switch (channels_) {
      case 1: return OF_IMAGE_GRAYSCALE;
      case 3: return OF_IMAGE_COLOR;
      case 4: return OF_IMAGE_COLOR_ALPHA;
      default: return OF_IMAGE_UNDEFINED;
    }
  }

  // Returns null for an empty image, so callers can test it before reading width × height ×
  // channels values.
  PixelType* getPixels() { return data_.empty() ? nullptr : data_.data(); }
  const PixelType* getPixels() const { return data_.empty() ? nullptr : data_.data(); }
  PixelType& operator[](std::size_t i) { return data_[i]; }
  const PixelType& operator[](std::size_t i) const { return data_[i]; }
  int getWidth() const { return width_; }
  int getHeight() const { return height_; }
  int getNumChannels() const { return channels_; }
  int getBytesPerPixel() const { return channels_ * int(sizeof(PixelType)); }
  std::size_t size() const { return data_.size(); }
  bool isAllocated() const { return !data_.empty(); }

 private:
  static double maxValue() {
    return std::numeric_limits<PixelType>::is_integer ? double(std::numeric_limits<PixelType>::max()) : 1.0;
  }
  static PixelType fromDouble(double v) {
    if constexpr (std::numeric_limits<PixelType>::is_integer)
      return static_cast<PixelType>(std::lround(v));
    else
      return static_cast<PixelType>(v);
  }

  std::vector<PixelType> data_;
  int width_ = 0;
  int height_ = 0;
  int channels_ = 0;
};

using ofPixels = ofPixels_<unsigned char>;
