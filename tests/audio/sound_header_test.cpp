// The header parser on bytes in memory: valid layouts, and malformed headers
// that must all end in the error path without reading out of bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "audio/SoundFileHeader.h"

using namespace soundfile;

namespace {

// Little helpers that build headers byte by byte.
struct Bytes {
  // The bytes built so far; each helper appends to it and returns *this so calls can be chained.
  std::string s;
  Bytes& id(const char* four) { s.append(four, 4); return *this; }
  // Writes the low byte first, so le16(0x1234) appends 0x34 then 0x12; bits above the low 16 are
  // dropped.
  Bytes& le16(uint32_t v) { s += char(v & 0xff); s += char(v >> 8 & 0xff); return *this; }
  // Writes the low half first, so le32(0x12345678) appends 78 56 34 12.
  Bytes& le32(uint32_t v) { le16(v & 0xffff); return le16(v >> 16); }
  Bytes& be16(uint32_t v) { s += char(v >> 8 & 0xff); s += char(v & 0xff); return *this; }
  // Writes the high half first, so be32(0x12345678) appends 12 34 56 78.
  Bytes& be32(uint32_t v) { be16(v >> 16); return be16(v & 0xffff); }
  Bytes& zeros(std::size_t n) { s.append(n, '\0'); return *this; }
};

// Header fields, set by name: W().bits(32).tag(3).
struct W {
  // The defaults build a stereo 16-bit header with tag 1 that is 44 bytes long, followed by 16
  // data bytes.
  uint32_t channels_ = 2, bits_ = 16, tag_ = 1, fmtSize_ = 16, dataBytes_ = 16;
  // Any value other than the 0xffffffff sentinel is written as given, even when it disagrees with
  // the zeros that follow it; the malformed and clamping cases use this.
  uint32_t dataSize_ = 0xffffffffu;  // as written; default: dataBytes
  std::string before_;               // chunks before "fmt "
  W& channels(uint32_t v) { channels_ = v; return *this; }
  W& bits(uint32_t v) { bits_ = v; return *this; }
  W& tag(uint32_t v) { tag_ = v; return *this; }
  W& fmtSize(uint32_t v) { fmtSize_ = v; return *this; }
  W& dataBytes(uint32_t v) { dataBytes_ = v; return *this; }
  W& dataSize(uint32_t v) { dataSize_ = v; return *this; }
  W& before(std::string v) { before_ = std::move(v); return *this; }
};

// Builds a 12-byte RIFF/WAVE header with its size field left 0, then the raw before_ bytes, a fmt
// chunk and a data chunk.
std::string wave(const W& w) {
  Bytes b;
  b.id("RIFF").le32(0).id("WAVE");
  b.s += w.before_;
  // The 16 body bytes hold the tag, channels, rate, byte rate, block align and bits; byte rate and
  // block align are left 0.
  b.id("fmt ").le32(w.fmtSize_).le16(w.tag_).le16(w.channels_).le32(22050).le32(0).le16(0).le16(w.bits_);
  // Padding is added only for sizes 17 to 4095. A smaller size still writes 16 bytes and a huge
  // one writes none, so those headers contradict their own size field.
  if (w.fmtSize_ > 16 && w.fmtSize_ < 4096) b.zeros(w.fmtSize_ - 16);
  b.id("data").le32(w.dataSize_ == 0xffffffffu ? w.dataBytes_ : w.dataSize_).zeros(w.dataBytes_);
  return b.s;
}

// The defaults give a mono 24-bit COMM chunk with no SSND offset and 12 sample bytes.
struct A {
  uint32_t channels_ = 1, bits_ = 24, commSize_ = 18, offset_ = 0, dataBytes_ = 12;
  uint32_t ssndSize_ = 0xffffffffu;  // as written; default: 8 + offset + dataBytes
  A& channels(uint32_t v) { channels_ = v; return *this; }
  A& bits(uint32_t v) { bits_ = v; return *this; }
  A& commSize(uint32_t v) { commSize_ = v; return *this; }
  A& offset(uint32_t v) { offset_ = v; return *this; }
  A& ssndSize(uint32_t v) { ssndSize_ = v; return *this; }
};

// Lays out the 12-byte FORM header, the COMM chunk, a 16-byte SSND header with its offset and
// block-size words, then offset_ zero bytes and the samples.
std::string aiff(const A& a) {
  Bytes b;
  b.id("FORM").be32(0).id("AIFF");
  // The 18-byte COMM body holds channels (2 bytes), a frame count of 3 (4 bytes), bits (2 bytes)
  // and ten zero bytes for the sample rate.
  b.id("COMM").be32(a.commSize_).be16(a.channels_).be32(3).be16(a.bits_).zeros(10);
  if (a.commSize_ > 18 && a.commSize_ < 4096) b.zeros(a.commSize_ - 18);
  // The default SSND size counts the two 4-byte words plus everything after them, so offset 4 and
  // 12 data bytes give 8 + 4 + 12 = 24.
  b.id("SSND").be32(a.ssndSize_ == 0xffffffffu ? 8 + a.offset_ + a.dataBytes_ : a.ssndSize_).be32(a.offset_).be32(0);
  b.zeros(a.offset_ + a.dataBytes_);
  return b.s;
}

// Writes the magic and then five 32-bit fields in the chosen byte order: offset, data size,
// encoding, rate and channels. The magic is written reversed for the little-endian form.
std::string next(bool bigEndian, uint32_t offset, uint32_t encoding, uint32_t channels, uint32_t dataBytes = 8) {
  Bytes b;
  auto u32 = [&](uint32_t v) -> Bytes& { return bigEndian ? b.be32(v) : b.le32(v); };
  b.id(bigEndian ? ".snd" : "dns.");
  u32(offset), u32(dataBytes), u32(encoding), u32(22050), u32(channels);
  // The fields end at byte 24, so offset 28 adds 4 zeros. An offset of 24 or less, or of 4096 and
  // over, adds nothing.
  if (b.s.size() < offset && offset < 4096) b.zeros(offset - b.s.size());
  b.zeros(dataBytes);
  return b.s;
}

// The -1 offset makes parseHeader detect the header itself; the raw cases below pass a
// non-negative offset instead. The skip is counted in frames.
ParseResult parse(const std::string& bytes, Layout& layout, int64_t skip = 0) {
  MemorySource src(bytes.data(), bytes.size());
  return parseHeader(src, -1, skip, layout);
}

TEST(SoundHeader, ValidLayouts) {
  Layout l;
  ASSERT_TRUE(parse(wave(W()), l).ok());
  EXPECT_EQ(l.channels, 2);
  EXPECT_EQ(l.bytesPerSample, 2);
  EXPECT_FALSE(l.bigEndian);
  // This is the 12-byte RIFF header plus the 24-byte fmt chunk plus the 8-byte data chunk header.
  EXPECT_EQ(l.headerSize, 44);
  EXPECT_EQ(l.byteLimit, 16);

  // 32-bit: integer for the PCM tag, float for the float tag, and the
  // extensible header's sub-format decides.
  ASSERT_TRUE(parse(wave(W().bits(32).tag(1)), l).ok());
  EXPECT_FALSE(l.floatSamples);
  ASSERT_TRUE(parse(wave(W().bits(32).tag(3)), l).ok());
  EXPECT_TRUE(l.floatSamples);
  // A 40-byte fmt body moves the data chunk 24 bytes later, so the header is 44 + 24 = 68 bytes.
  std::string ext = wave(W().bits(32).tag(0xfffe).fmtSize(40));
  // The fmt body starts at 20, after the 12 RIFF bytes and the 8-byte chunk header; byte 24 of the
  // body is the start of the sub-format.
  ext[20 + 24] = 1;  // sub-format tag: PCM
  ASSERT_TRUE(parse(ext, l).ok());
  EXPECT_FALSE(l.floatSamples);
  EXPECT_EQ(l.headerSize, 68);

  // An odd chunk is followed by its pad byte.
  ASSERT_TRUE(parse(wave(W().before(std::string("junk\x03\0\0\0abc\0", 12))), l).ok());
  // The junk chunk adds an 8-byte header, 3 bytes of content and 1 pad byte.
  EXPECT_EQ(l.headerSize, 44 + 12);

  // AIFF: the samples start after the SSND offset and block size, plus the offset.
  ASSERT_TRUE(parse(aiff(A().offset(4)), l).ok());
  EXPECT_TRUE(l.bigEndian);
  EXPECT_EQ(l.bytesPerSample, 3);
  // FORM 12 + COMM 26 + SSND header 16 + the 4 offset bytes gives 58.
  EXPECT_EQ(l.headerSize, 12 + 26 + 16 + 4);
  EXPECT_EQ(l.byteLimit, 12);

  // Offset 28 lies 4 bytes past the 24 bytes of fields, and the data size field written there does
  // not bound byteLimit.
  ASSERT_TRUE(parse(next(true, 28, 6, 3), l).ok());
  EXPECT_TRUE(l.bigEndian);
  EXPECT_TRUE(l.floatSamples);
  EXPECT_EQ(l.channels, 3);
  EXPECT_EQ(l.headerSize, 28);
  EXPECT_EQ(l.byteLimit, kUnbounded);
  ASSERT_TRUE(parse(next(false, 32, 4, 1), l).ok());
  EXPECT_FALSE(l.bigEndian);
  EXPECT_EQ(l.bytesPerSample, 3);
  EXPECT_EQ(l.headerSize, 32);
}

TEST(SoundHeader, SkipMovesTheStartAndShortensTheLimit) {
  Layout l;
  // 16 data bytes make four 4-byte stereo frames.
  const std::string w = wave(W().dataBytes(16));  // 4 stereo frames
  // A skip of 3 frames is 12 bytes, which leaves 16 - 12 = 4.
  ASSERT_TRUE(parse(w, l, 3).ok());
  EXPECT_EQ(l.byteLimit, 4);
  ASSERT_TRUE(parse(w, l, 4).ok());
  EXPECT_EQ(l.byteLimit, 0);
  // Skipping past the last frame fails rather than giving a negative limit.
  EXPECT_EQ(parse(w, l, 5).status, Status::seekFailed);

  // Raw: the given layout from the given offset; past the end fails.
  MemorySource src(w.data(), w.size());
  Layout raw;
  raw.channels = 1;
  raw.bytesPerSample = 4;
  raw.bigEndian = true;
  // Raw offset 8, plus one skipped 4-byte mono frame, leaves the source at 12 and takes those 4
  // bytes off the unbounded limit.
  ASSERT_TRUE(parseHeader(src, 8, 1, raw).ok());
  EXPECT_EQ(src.tell(), 12);
  EXPECT_TRUE(raw.floatSamples);
  EXPECT_EQ(raw.byteLimit, kUnbounded - 4);
  EXPECT_EQ(parseHeader(src, int64_t(w.size()) + 1, 0, raw).status, Status::seekFailed);
  raw.channels = 0;
  // A raw layout with zero channels is refused as a bad header.
  EXPECT_EQ(parseHeader(src, 0, 0, raw).status, Status::badHeader);
}

// Every cut of a header, and for WAVE and AIFF of the data too (the data
// chunk must fit in the file), ends in the error path.
// A file cut inside its header fails; one cut inside its samples (or a
// streamed file whose sample chunk claims more than it holds) reads the
// samples that are there.
TEST(SoundHeader, EveryTruncation) {
  // These files have header sizes of 44, 56, 58 and 40.
  const std::pair<const char*, std::string> files[] = {
      {"wave", wave(W())},
      {"wave with junk", wave(W().before("LIST" + std::string("\x04\0\0\0abcd", 8)))},
      {"aiff", aiff(A().offset(4))},
      {"next", next(true, 40, 3, 2)},
  };
  for (const auto& [name, bytes] : files) {
    Layout full;
    ASSERT_TRUE(parse(bytes, full).ok()) << name;
    for (std::size_t n = 0; n < bytes.size(); ++n) {
      Layout l;
      ParseResult r = parse(bytes.substr(0, n), l);
      // Below 4 bytes even the magic is incomplete, so the expected status is shortFile; any
      // longer cut short of the header gives badHeader.
      if (int64_t(n) < full.headerSize) {
        EXPECT_FALSE(r.ok()) << name << " cut to " << n;
        EXPECT_EQ(r.status, n < 4 ? Status::shortFile : Status::badHeader) << name << " cut to " << n;
      } else {
        ASSERT_TRUE(r.ok()) << name << " cut to " << n;
        EXPECT_EQ(l.headerSize, full.headerSize) << name << " cut to " << n;
        if (full.byteLimit != kUnbounded) {
          // For example, the plain WAVE cut to 50 bytes gives min(16, 50 - 44) = 6.
          EXPECT_EQ(l.byteLimit, std::min<int64_t>(full.byteLimit, int64_t(n) - full.headerSize)) << name << n;
        }
      }
    }
  }
  Layout l;
  ASSERT_TRUE(parse(wave(W().dataBytes(16).dataSize(0xffffffffu)), l).ok());  // a streamed recording
  EXPECT_EQ(l.byteLimit, 16);
  // The SSND size claims nearly 4 GB but is clamped to the 66 - 54 = 12 sample bytes actually
  // present.
  ASSERT_TRUE(parse(aiff(A().ssndSize(0xfffffff0u)), l).ok());
  EXPECT_EQ(l.byteLimit, int64_t(aiff(A()).size()) - l.headerSize);
}

TEST(SoundHeader, MalformedHeadersAreRefused) {
  // The 3-byte chunk has no pad byte, so skipping its content plus a pad lands one byte into the
  // fmt chunk's id.
  std::string oddNoPad = wave(W().before("junk" + std::string("\x03\0\0\0abc", 7)));
  std::string zeroChunks("RIFF\0\0\0\0WAVE", 12);
  // Adds two hundred empty chunks and no fmt or data chunk, so the chunk walk must stop at the end
  // of the bytes without finding a format.
  for (int i = 0; i < 200; ++i) zeroChunks += std::string("pad \0\0\0\0", 8);
  const std::pair<const char*, std::string> cases[] = {
      {"unknown magic", "MThd" + std::string(60, '\0')},
      {"riff without wave", std::string("RIFF\0\0\0\0AVI ", 12) + std::string(40, '\0')},
      {"form aifc", std::string("FORM\0\0\0\0AIFC", 12) + std::string(40, '\0')},
      {"wave fmt size huge", wave(W().fmtSize(0xffffffffu))},
      {"wave fmt too small", wave(W().fmtSize(14))},
      {"wave junk size huge", wave(W().before("junk" + std::string("\xf0\xff\xff\xff", 4)))},
      {"wave odd chunk without pad", oddNoPad},
      {"wave no data chunk", wave(W()).substr(0, 36)},
      {"wave only empty chunks", zeroChunks},
      {"wave 0 channels", wave(W().channels(0))},
      {"wave 65 channels", wave(W().channels(65))},
      {"wave 8 bits", wave(W().bits(8))},
      {"wave 0 bits", wave(W().bits(0))},
      {"wave 64 bits", wave(W().bits(64))},
      {"aiff 0 channels", aiff(A().channels(0))},
      {"aiff 65535 channels", aiff(A().channels(0xffff))},
      {"aiff 32 bits", aiff(A().bits(32))},
      {"aiff comm too small", aiff(A().commSize(16))},
      {"aiff ssnd too small", aiff(A().ssndSize(4))},
      {"aiff ssnd offset past the file", aiff(A().offset(100)).substr(0, 12 + 26 + 16 + 10)},
      {"aiff ssnd offset past the chunk", aiff(A().offset(4).ssndSize(8 + 2))},
      {"next 27 bytes", next(true, 28, 3, 1).substr(0, 27)},
      {"next 0 channels", next(true, 28, 3, 0)},
      {"next negative channels", next(true, 28, 3, 0xffffffffu)},
      {"next 65 channels", next(false, 28, 3, 65)},
      {"next huge channels", next(true, 28, 3, 0x7fffffff)},
      {"next 8-bit", next(true, 28, 2, 1)},
      {"next 32-bit integer", next(true, 28, 5, 1)},
      {"next double", next(true, 28, 7, 1)},
      {"next offset past the end", next(true, 0xffffffffu, 3, 1)},
  };
  // Each case must give badHeader specifically, not shortFile or seekFailed.
  for (const auto& [name, bytes] : cases) {
    Layout l;
    EXPECT_EQ(parse(bytes, l).status, Status::badHeader) << name;
  }
}

TEST(SoundHeader, DecodesEachEncoding) {
  Layout l;
  const uint8_t min16[] = {0x00, 0x80}, max16[] = {0xff, 0x7f};
  l.bytesPerSample = 2;
  // Little-endian 0x8000 is -32768, which scales by 1/32768 to -1.
  EXPECT_EQ(decodeSample(min16, l), -1.0f);
  EXPECT_EQ(decodeSample(max16, l), 32767.f / 32768.f);
  l.bigEndian = true;
  EXPECT_EQ(decodeSample(max16, l), -129.f / 32768.f);  // 0xff7f

  const uint8_t v24[] = {0x01, 0x00, 0x80};
  // 24-bit values are divided by 2^23 = 8388608.
  l.bytesPerSample = 3;
  EXPECT_EQ(decodeSample(v24, l), 65664.f / 8388608.f);  // 0x010080
  l.bigEndian = false;
  EXPECT_EQ(decodeSample(v24, l), -8388607.f / 8388608.f);  // 0x800001

  l.bytesPerSample = 4;
  const float half = 0.5f;
  uint8_t f[4];
  std::memcpy(f, &half, 4);  // this machine is little-endian
  l.floatSamples = true;
  EXPECT_EQ(decodeSample(f, l), 0.5f);
  l.floatSamples = false;
  // Little-endian 0xc0000000 is -2^30, and divided by 2^31 that gives -0.5.
  const uint8_t i32[] = {0x00, 0x00, 0x00, 0xc0};
  EXPECT_EQ(decodeSample(i32, l), -0.5f);
}

TEST(SoundHeader, ReadFramesStopsAtTheLimitAndAtTheEnd) {
  std::string data(1000, '\x01');
  MemorySource src(data.data(), data.size());
  Layout l;
  l.channels = 3;
  // 1000 bytes hold 166 whole 6-byte frames; the last 4 bytes make no frame.
  l.bytesPerSample = 2;  // 6-byte frames: 170 per block
  int64_t frames = 0, blocks = 0;
  // The limit is far past the source, so only its end stops the read. Checking first against the
  // running total requires the blocks to be contiguous.
  EXPECT_EQ(readFrames(src, l, 1000000, [&](const uint8_t*, int64_t n, int64_t first) {
              EXPECT_EQ(first, frames);
              EXPECT_LE(n * 6, kBlockBytes);
              frames += n;
              ++blocks;
            }),
            166);  // 996 bytes of whole frames
  EXPECT_EQ(frames, 166);
  // The first read left the source at byte 996.
  src.seek(0);
  // A limit of 10 frames stops the read before the end.
  EXPECT_EQ(readFrames(src, l, 10, [](const uint8_t*, int64_t, int64_t) {}), 10);
}

}  // namespace
