#include "audio/SoundFileHeader.h"

#include <cstring>

namespace soundfile {

int64_t MemorySource::read(void* dst, int64_t n) {
  if (n <= 0 || pos_ >= size_) return 0;
  const int64_t count = std::min(n, size_ - pos_);
  std::memcpy(dst, data_ + pos_, static_cast<std::size_t>(count));
  pos_ += count;
  return count;
}

bool MemorySource::seek(int64_t pos) {
  if (pos < 0 || pos > size_) return false;
  pos_ = pos;
  return true;
}

namespace {

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint32_t be32(const uint8_t* p) { return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint16_t be16(const uint8_t* p) { return uint16_t(p[1] | p[0] << 8); }

bool is(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

constexpr uint16_t kWavePcm = 1;
constexpr uint16_t kWaveExtensible = 0xfffe;

// Seeks to pos and reads exactly n bytes; anything less is a bad header.
bool readAt(Source& src, int64_t pos, uint8_t* dst, int64_t n) {
  if (!src.seek(pos) || src.tell() != pos) return false;
  return src.read(dst, n) == n;
}

bool validChannels(int64_t channels) { return channels >= 1 && channels <= kMaxChannels; }

// The chunk list that follows a 12-byte RIFF or FORM header. Each chunk is a
// 4-byte id, a 32-bit size and a body padded to an even length; a chunk that is
// stepped over must lie inside the file. `body` is called for every chunk with
// its id, the body position and size, and returns 1 to stop at this chunk, 0 to
// go on, -1 to fail. The sample chunk may run past the end of a cut-off or
// streamed file: its samples are read as far as the file goes.
template <typename F>
bool walkChunks(Source& src, int64_t fileLength, bool bigEndian, F&& body) {
  int64_t pos = 12;
  uint8_t head[8];
  for (;;) {
    if (pos + 8 > fileLength || !readAt(src, pos, head, 8)) return false;
    const int64_t size = bigEndian ? be32(head + 4) : le32(head + 4);
    const int64_t start = pos + 8;
    const int r = body(head, start, size);
    if (r < 0) return false;
    if (r > 0) return true;
    if (start + size > fileLength) return false;
    pos = start + size + (size & 1);
  }
}

bool parseWave(Source& src, int64_t fileLength, Layout& out) {
  Layout l;
  l.bigEndian = false;
  l.channels = 1;
  l.bytesPerSample = 2;
  bool found = walkChunks(src, fileLength, false, [&](const uint8_t* id, int64_t start, int64_t size) {
    if (is(id, "fmt ")) {
      uint8_t fmt[26];
      if (size < 16 || start + size > fileLength || !readAt(src, start, fmt, 16)) return -1;
      uint16_t tag = le16(fmt);
      if (tag == kWaveExtensible && size >= 26) {
        if (src.read(fmt + 16, 10) != 10) return -1;
        tag = le16(fmt + 24);  // the sub-format's first two bytes are its tag
      }
      l.channels = le16(fmt + 2);
      switch (le16(fmt + 14)) {
        case 16: l.bytesPerSample = 2; break;
        case 24: l.bytesPerSample = 3; break;
        case 32: l.bytesPerSample = 4; break;
        default: return -1;
      }
      // 32-bit integer data is common; only other tags mean float.
      l.floatSamples = l.bytesPerSample == 4 && tag != kWavePcm;
      return 0;
    }
    if (is(id, "data")) {
      l.headerSize = start;
      l.byteLimit = std::min(size, fileLength - start);
      return 1;
    }
    return 0;
  });
  if (!found) return false;
  out = l;
  return true;
}

bool parseAiff(Source& src, int64_t fileLength, Layout& out) {
  Layout l;
  l.bigEndian = true;
  l.channels = 1;
  l.bytesPerSample = 2;
  bool found = walkChunks(src, fileLength, true, [&](const uint8_t* id, int64_t start, int64_t size) {
    if (is(id, "COMM")) {
      uint8_t comm[18];
      if (size < 18 || start + size > fileLength || !readAt(src, start, comm, 18)) return -1;
      l.channels = be16(comm);
      switch (be16(comm + 6)) {
        case 16: l.bytesPerSample = 2; break;
        case 24: l.bytesPerSample = 3; break;
        default: return -1;
      }
      return 0;
    }
    if (is(id, "SSND")) {
      // The body starts with a data offset and a block size; the samples
      // begin that offset after those eight bytes.
      uint8_t ssnd[8];
      if (size < 8 || !readAt(src, start, ssnd, 8)) return -1;
      const int64_t offset = be32(ssnd);
      if (offset > size - 8 || start + 8 + offset > fileLength) return -1;
      l.headerSize = start + 8 + offset;
      l.byteLimit = std::min(size - 8 - offset, fileLength - l.headerSize);
      return 1;
    }
    return 0;
  });
  if (!found) return false;
  out = l;
  return true;
}

bool parseNext(const uint8_t* h, int64_t got, int64_t fileLength, Layout& out) {
  if (got < 28) return false;
  const bool be = h[0] == '.';
  auto u32 = [&](int at) { return be ? be32(h + at) : le32(h + at); };
  Layout l;
  l.bigEndian = be;
  switch (u32(12)) {
    case 3: l.bytesPerSample = 2; break;
    case 4: l.bytesPerSample = 3; break;
    case 6: l.bytesPerSample = 4; l.floatSamples = true; break;
    default: return false;
  }
  l.channels = static_cast<int32_t>(u32(20));
  l.headerSize = u32(4);
  if (l.headerSize > fileLength) return false;
  l.byteLimit = kUnbounded;
  if (!validChannels(l.channels)) return false;
  out = l;
  return true;
}

}  // namespace

ParseResult parseHeader(Source& src, int64_t rawHeaderSize, int64_t skipFrames, Layout& layout) {
  ParseResult bad{Status::badHeader, {}};
  const int64_t fileLength = src.length();
  if (fileLength < 0) return bad;

  if (rawHeaderSize >= 0) {
    if (!validChannels(layout.channels) || layout.bytesPerSample < 2 || layout.bytesPerSample > 4) return bad;
    layout.floatSamples = layout.bytesPerSample == 4;
    layout.headerSize = rawHeaderSize;
    layout.byteLimit = kUnbounded;
  } else {
    uint8_t h[46];
    int64_t got = src.seek(0) ? src.read(h, sizeof h) : -1;
    if (got < 4) return {Status::shortFile, src.lastError()};
    Layout found;
    bool ok = false;
    if (is(h, ".snd") || is(h, "dns.")) {
      ok = parseNext(h, got, fileLength, found);
    } else if (got >= 20 && is(h, "RIFF") && is(h + 8, "WAVE")) {
      ok = parseWave(src, fileLength, found);
    } else if (got >= 20 && is(h, "FORM") && is(h + 8, "AIFF")) {
      ok = parseAiff(src, fileLength, found);
    }
    if (!ok || !validChannels(found.channels)) return bad;
    layout = found;
  }

  const int64_t skipBytes = skipFrames * layout.frameSize();
  const int64_t start = layout.headerSize + skipBytes;
  if (skipFrames < 0 || start > fileLength || !src.seek(start) || src.tell() != start)
    return {Status::seekFailed, "seek past end of file"};
  layout.byteLimit = std::max<int64_t>(0, layout.byteLimit - skipBytes);
  return {};
}

}  // namespace soundfile
