#pragma once
// PowerVR texture files (the version 2 header) holding PVRTC data at 2 or 4
// bits per pixel, read and decoded to RGBA8 on the CPU: no GL, no Lua, so
// tests, the fuzzer and the benchmarks drive it directly.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pvr {

constexpr uint32_t kHeaderLength = 52;
constexpr uint32_t kTag = 0x21525650;  // "PVR!" read as a little-endian word
constexpr uint32_t kFormatPvrtc2 = 24;  // pixel format in the low byte of the flags
constexpr uint32_t kFormatPvrtc4 = 25;

// The header as stored: thirteen little-endian 32-bit words.
struct Header {
  uint32_t headerLength = 0;
  uint32_t height = 0;
  uint32_t width = 0;
  uint32_t numMipmaps = 0;
  uint32_t flags = 0;
  uint32_t dataLength = 0;
  uint32_t bpp = 0;
  uint32_t bitmaskRed = 0;
  uint32_t bitmaskGreen = 0;
  uint32_t bitmaskBlue = 0;
  uint32_t bitmaskAlpha = 0;
  uint32_t pvrTag = 0;
  uint32_t numSurfs = 0;
};

// One mipmap level: its size in pixels and where its blocks lie in the file.
struct Level {
  int width = 0;
  int height = 0;
  std::size_t offset = 0;
  std::size_t size = 0;
};

struct Texture {
  int width = 0;   // of the top level
  int height = 0;
  int bpp = 0;     // 2 or 4
  std::vector<Level> levels;
};

// Bytes of PVRTC data for a w x h level: 64-bit blocks of 4x4 (4 bpp) or 8x4
// (2 bpp) pixels, and never fewer than two blocks across and two down.
std::size_t levelSize(int width, int height, int bpp);

// Checks a whole file before anything is read from its data: header length,
// tag, a PVRTC format with its bits per pixel, non-zero power-of-two sizes up
// to maxTextureSize, one surface, numMipmaps + 1 levels (no more than the
// sizes halve to 1x1) whose sizes add up exactly to dataLength, and the data
// inside the file. Returns null and fills out, or says what is wrong. Reads
// no more than the first kHeaderLength bytes (fewer of a shorter file), so a
// caller may pass those alone with the size of the whole file.
const char* parse(const uint8_t* file, std::size_t size, int maxTextureSize, Texture& out);

// Decodes one level of width x height (powers of two) from levelSize(width,
// height, bpp) bytes of blocks into width * height RGBA8 pixels, rows in the
// order stored. A level smaller than its two blocks is the top-left corner of
// what they decode to. False (and nothing written) for sizes it cannot take.
bool decode(const uint8_t* blocks, int width, int height, int bpp, uint8_t* rgba);
// The same for the rows firstRow to firstRow + rows - 1 alone, into rows *
// width pixels: a large level decodes a band at a time, each band the bytes
// the whole decode gives for those rows.
bool decodeRows(const uint8_t* blocks, int width, int height, int bpp, int firstRow, int rows, uint8_t* rgba);

}  // namespace pvr
