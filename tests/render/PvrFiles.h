#pragma once
// PowerVR texture files built from block bits, for the decoder and loader tests.
#include <cstdint>
#include <string>
#include <vector>

#include "render/PvrtcDecoder.h"

namespace pvrtest {

// One 64-bit block: modulation bits, then the colour word (bit 0 the mode).
struct Block {
  uint32_t modulation = 0;
  uint32_t colour = 0;
};

// Colour words by their fields: A in the low half (bit 0 left for the mode),
// B in the high half; "opaque" sets the colour's top bit.
constexpr uint32_t opaqueA(uint32_t r5, uint32_t g5, uint32_t b4) { return 0x8000u | r5 << 10 | g5 << 5 | b4 << 1; }
constexpr uint32_t translucentA(uint32_t a3, uint32_t r4, uint32_t g4, uint32_t b3) {
  return a3 << 12 | r4 << 8 | g4 << 4 | b3 << 1;
}
constexpr uint32_t opaqueB(uint32_t r5, uint32_t g5, uint32_t b5) { return (0x8000u | r5 << 10 | g5 << 5 | b5) << 16; }
constexpr uint32_t translucentB(uint32_t a3, uint32_t r4, uint32_t g4, uint32_t b4) {
  return (a3 << 12 | r4 << 8 | g4 << 4 | b4) << 16;
}
constexpr uint32_t kMode = 1;  // the modulation mode flag of the colour word
// Opaque black as A and opaque white as B: a pixel's grey is its weight.
constexpr uint32_t kBlackWhite = opaqueA(0, 0, 0) | opaqueB(31, 31, 31);

inline void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xff));
}

// Blocks in file order as bytes.
inline std::string bytes(const std::vector<Block>& blocks) {
  std::string s;
  for (const Block& b : blocks) {
    put32(s, b.modulation);
    put32(s, b.colour);
  }
  return s;
}

inline std::string headerBytes(const pvr::Header& h) {
  std::string s;
  for (uint32_t v : {h.headerLength, h.height, h.width, h.numMipmaps, h.flags, h.dataLength, h.bpp, h.bitmaskRed,
                     h.bitmaskGreen, h.bitmaskBlue, h.bitmaskAlpha, h.pvrTag, h.numSurfs})
    put32(s, v);
  return s;
}

// A well-formed header for the data that follows it.
inline pvr::Header header(int width, int height, int bpp, int mipmaps, std::size_t dataLength) {
  pvr::Header h;
  h.headerLength = pvr::kHeaderLength;
  h.width = uint32_t(width);
  h.height = uint32_t(height);
  h.numMipmaps = uint32_t(mipmaps);
  h.flags = (bpp == 2 ? pvr::kFormatPvrtc2 : pvr::kFormatPvrtc4) | (mipmaps > 0 ? 0x100u : 0u) | 0x8000u;
  h.dataLength = uint32_t(dataLength);
  h.bpp = uint32_t(bpp);
  h.bitmaskAlpha = 1;
  h.pvrTag = pvr::kTag;
  h.numSurfs = 1;
  return h;
}

// A whole file: every level of the chain from width x height down, numMipmaps
// of them below the top, each filled with copies of one block.
inline std::string uniformFile(int width, int height, int bpp, int mipmaps, Block block) {
  std::string data;
  int w = width, h = height;
  for (int i = 0; i <= mipmaps; ++i) {
    data += bytes(std::vector<Block>(pvr::levelSize(w, h, bpp) / 8, block));
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  return headerBytes(header(width, height, bpp, mipmaps, data.size())) + data;
}

}  // namespace pvrtest
