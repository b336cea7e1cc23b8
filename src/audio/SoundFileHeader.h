#pragma once
// Sound-file headers (WAVE, AIFF, NeXT/Sun) and sample decoding, free of Pd
// and of any file system: the parser reads through a small byte source.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>

namespace soundfile {

constexpr int kMaxChannels = 64;
constexpr int64_t kUnbounded = 2147483647;  // byte limit when the header gives none

// What the parser reads from: a file of a virtual file system, or memory.
class Source {
 public:
  virtual ~Source() = default;
  // Bytes read into dst (at most n), 0 at the end, -1 on a read error.
  virtual int64_t read(void* dst, int64_t n) = 0;
  // True when the position is now pos.
  virtual bool seek(int64_t pos) = 0;
  virtual int64_t tell() = 0;
  // Total length in bytes, -1 when unknown.
  virtual int64_t length() = 0;
  // Text of the last failed read or seek, for messages.
  virtual std::string lastError() = 0;
};

class MemorySource : public Source {
 public:
  MemorySource(const void* data, std::size_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(static_cast<int64_t>(size)) {}
  int64_t read(void* dst, int64_t n) override;
  bool seek(int64_t pos) override;
  int64_t tell() override { return pos_; }
  int64_t length() override { return size_; }
  std::string lastError() override { return "past end of file"; }

 private:
  const uint8_t* data_;
  int64_t size_;
  int64_t pos_ = 0;
};

// How the samples lie in the file.
struct Layout {
  int bytesPerSample = 2;  // 2, 3 or 4
  bool bigEndian = false;
  bool floatSamples = false;  // 4-byte samples: IEEE float, else 32-bit integer
  int channels = 1;
  int64_t headerSize = 0;  // where the samples start
  int64_t byteLimit = kUnbounded;

  int frameSize() const { return channels * bytesPerSample; }
};

enum class Status {
  ok,
  shortFile,   // fewer than 4 bytes: detail holds the read's error text
  badHeader,   // unknown format, malformed or unsupported header
  seekFailed,  // the first sample to read (after the skip) lies past the end
};

struct ParseResult {
  Status status = Status::ok;
  std::string detail;
  bool ok() const { return status == Status::ok; }
};

// Reads the header from the start of the source, or, with rawHeaderSize >= 0,
// takes `layout` as given (bytes per sample, endianness, channels). Leaves the
// source at the first sample after skipping `skipFrames` frames and fills
// layout.headerSize and layout.byteLimit (the bytes of sample data left).
ParseResult parseHeader(Source& src, int64_t rawHeaderSize, int64_t skipFrames, Layout& layout);

// One sample at p in the layout's encoding, as a float in [-1, 1) for integers.
inline float decodeSample(const uint8_t* p, const Layout& layout) {
  const bool be = layout.bigEndian;
  switch (layout.bytesPerSample) {
    case 2: {
      uint32_t v = be ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16)
                      : (uint32_t(p[1]) << 24) | (uint32_t(p[0]) << 16);
      return float(int32_t(v)) * (1.0f / 2147483648.0f);
    }
    case 3: {
      uint32_t v = be ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8)
                      : (uint32_t(p[2]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[0]) << 8);
      return float(int32_t(v)) * (1.0f / 2147483648.0f);
    }
    case 4: {
      uint32_t v = be ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                      : (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
      if (layout.floatSamples) return std::bit_cast<float>(v);
      return float(int32_t(v)) * (1.0f / 2147483648.0f);
    }
    default:
      return 0.f;
  }
}

constexpr int kBlockBytes = 1024;

// Reads up to maxFrames whole frames from the current position, in blocks of
// at most kBlockBytes; each block goes to sink(bytes, frames, firstFrame).
// Stops early when a read brings no whole frame. Returns the frames read.
template <typename Sink>
int64_t readFrames(Source& src, const Layout& layout, int64_t maxFrames, Sink&& sink) {
  const int frameSize = layout.frameSize();
  if (frameSize <= 0 || frameSize > kBlockBytes) return 0;
  const int64_t perBlock = kBlockBytes / frameSize;
  uint8_t block[kBlockBytes];
  int64_t done = 0;
  while (done < maxFrames) {
    const int64_t want = std::min(maxFrames - done, perBlock);
    const int64_t got = src.read(block, want * frameSize);
    if (got < frameSize) break;
    const int64_t frames = got / frameSize;
    sink(static_cast<const uint8_t*>(block), frames, done);
    done += frames;
    if (got != want * frameSize) break;  // the end, or a partial frame
  }
  return done;
}

}  // namespace soundfile
