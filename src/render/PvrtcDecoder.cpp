#include "render/PvrtcDecoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// PVRTC in short: every 64-bit block holds 32 bits of modulation for its 4x4
// (or 8x4) pixels and one sample of two low-resolution colour images, A and B,
// each sample sitting at the centre of its block. Both images are upscaled
// bilinearly (wrapping at the edges) and each pixel blends its A and B colours
// by its modulation weight, in eighths. Blocks are stored in Morton order.

namespace pvr {
namespace {

inline uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool isPow2(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

int log2Of(uint32_t v) {
  int n = 0;
  while (v > 1) {
    v >>= 1;
    ++n;
  }
  return n;
}

// Bit replication up to five bits.
inline int16_t from4(uint32_t c) { return int16_t((c << 1) | (c >> 3)); }
inline int16_t from3(uint32_t c) { return int16_t((c << 2) | (c >> 1)); }

// The two colours of a block's colour word: red, green, blue at five bits,
// alpha at four; lanes 0-3 colour A, 4-7 colour B.
struct Lanes {
  int16_t v[8];
};

Lanes unpackColours(uint32_t word) {
  Lanes c;
  const uint32_t a = word & 0xffffu;
  if (a & 0x8000u) {  // opaque: RGB 5:5:4
    c.v[0] = int16_t((a >> 10) & 31);
    c.v[1] = int16_t((a >> 5) & 31);
    c.v[2] = from4((a >> 1) & 15);
    c.v[3] = 15;
  } else {  // translucent: ARGB 3:4:4:3
    c.v[0] = from4((a >> 8) & 15);
    c.v[1] = from4((a >> 4) & 15);
    c.v[2] = from3((a >> 1) & 7);
    c.v[3] = int16_t(((a >> 12) & 7) << 1);
  }
  const uint32_t b = word >> 16;
  if (b & 0x8000u) {  // opaque: RGB 5:5:5
    c.v[4] = int16_t((b >> 10) & 31);
    c.v[5] = int16_t((b >> 5) & 31);
    c.v[6] = int16_t(b & 31);
    c.v[7] = 15;
  } else {  // translucent: ARGB 3:4:4:4
    c.v[4] = from4((b >> 8) & 15);
    c.v[5] = from4((b >> 4) & 15);
    c.v[6] = from4(b & 15);
    c.v[7] = int16_t(((b >> 12) & 7) << 1);
  }
  return c;
}

// Modulation of one pixel: its weight of colour B in eighths (low four bits)
// and the punch-through flag (its alpha becomes 0).
constexpr uint8_t kPunch = 0x10;
constexpr uint8_t kWeight = 0x0f;
constexpr uint8_t kStandardWeights[4] = {0, 3, 5, 8};
constexpr uint8_t kPunchWeights[4] = {0, 4, 4 | kPunch, 8};

// The weight tables are stored as words whose first byte is the first pixel.
static_assert(std::endian::native == std::endian::little);

// Four 2-bit values of one modulation byte (4 bpp: a row of a block) as four
// weight bytes, for both modes.
struct Tables {
  uint32_t row4[2][256];
  uint64_t row2[256];  // 2 bpp, one bit per pixel: a row of eight pixels
  Tables() {
    for (int m = 0; m < 2; ++m)
      for (int byte = 0; byte < 256; ++byte) {
        uint32_t out = 0;
        for (int i = 0; i < 4; ++i) {
          const int v = (byte >> (2 * i)) & 3;
          out |= uint32_t(m ? kPunchWeights[v] : kStandardWeights[v]) << (8 * i);
        }
        row4[m][byte] = out;
      }
    for (int byte = 0; byte < 256; ++byte) {
      uint64_t out = 0;
      for (int i = 0; i < 8; ++i) out |= uint64_t((byte >> i) & 1 ? 8 : 0) << (8 * i);
      row2[byte] = out;
    }
  }
};
const Tables& tables() {
  static const Tables t;
  return t;
}

// Block index in the file for block column X and row Y: the bits of X and Y
// interleaved (Y in the lower bit of each pair) as far as the smaller of the
// two counts needs, the rest of the larger one's bits above.
void mortonTables(int bx, int by, std::vector<uint32_t>& col, std::vector<uint32_t>& row) {
  const uint32_t minDim = uint32_t(std::min(bx, by));
  const int k = log2Of(minDim);
  auto spread = [k](uint32_t v) {
    uint32_t r = 0;
    for (int i = 0; i < k; ++i) r |= ((v >> i) & 1u) << (2 * i);
    return r;
  };
  col.resize(std::size_t(bx));
  row.resize(std::size_t(by));
  for (int x = 0; x < bx; ++x) col[std::size_t(x)] = spread(uint32_t(x)) << 1 | (uint32_t(x) >> k) << (2 * k);
  for (int y = 0; y < by; ++y) row[std::size_t(y)] = spread(uint32_t(y)) | (uint32_t(y) >> k) << (2 * k);
}

// 2 bpp blocks whose modulation mode is 1 store every other pixel; the others
// are filled from their stored neighbours once every block is unpacked.
struct Interpolated {
  int bx, by;    // by: the block row in the modulation map
  uint8_t mode;  // 0 both neighbour pairs, 1 vertical, 2 horizontal
};

inline int wrapped(int v, int n) { return ((v % n) + n) % n; }

// Block rows first to first + count - 1 (wrapping: -1 is the last), with the
// block column and row tables of the whole level.
struct BlockRows {
  const uint8_t* blocks;
  const std::vector<uint32_t>& col;
  const std::vector<uint32_t>& row;
  int bx, by;
  const uint8_t* at(int x, int y) const {
    return blocks + std::size_t(col[std::size_t(x)] | row[std::size_t(wrapped(y, by))]) * 8;
  }
};

void unpackColourRows(const BlockRows& b, int first, int count, std::vector<Lanes>& colours) {
  colours.resize(std::size_t(count) * std::size_t(b.bx));
  for (int i = 0; i < count; ++i)
    for (int x = 0; x < b.bx; ++x)
      colours[std::size_t(i) * std::size_t(b.bx) + std::size_t(x)] = unpackColours(le32(b.at(x, first + i) + 4));
}

// The modulation map of block rows first to first + count - 1, pw pixels
// wide. Interpolated blocks are listed only from the rows coreFirst to
// coreLast: the rows around them are there as their neighbours.
void unpackModulation(const BlockRows& b, int bpp, int first, int count, int coreFirst, int coreLast,
                      std::vector<uint8_t>& mod, int pw, std::vector<Interpolated>& pending) {
  const Tables& t = tables();
  const std::size_t stride = std::size_t(pw);
  mod.resize(std::size_t(count) * 4 * stride);
  for (int i = 0; i < count; ++i) {
    const bool core = first + i >= coreFirst && first + i <= coreLast;
    for (int x = 0; x < b.bx; ++x) {
      const uint8_t* block = b.at(x, first + i);
      const uint32_t modulation = le32(block);
      const int m = int(le32(block + 4) & 1);
      uint8_t* out = mod.data() + std::size_t(i) * 4 * stride;
      if (bpp == 4) {
        out += std::size_t(x) * 4;
        for (int r = 0; r < 4; ++r) {
          const uint32_t w = t.row4[m][(modulation >> (8 * r)) & 0xff];
          std::memcpy(out + std::size_t(r) * stride, &w, 4);
        }
      } else if (m == 0) {
        out += std::size_t(x) * 8;
        for (int r = 0; r < 4; ++r) {
          const uint64_t w = t.row2[(modulation >> (8 * r)) & 0xff];
          std::memcpy(out + std::size_t(r) * stride, &w, 8);
        }
      } else {
        // Two bits for each pixel where x + y is even, read with the standard
        // weights (2 bpp has no punch-through); (0, 0) has one bit (bit 0 is
        // the flag), and so has (4, 2) when bit 0 is set (bit 20 is the flag
        // that chooses between vertical and horizontal neighbours).
        out += std::size_t(x) * 8;
        const bool oneAxis = modulation & 1u;
        for (int r = 0; r < 4; ++r) {
          for (int k = 0; k < 4; ++k) {
            const int px = 2 * k + (r & 1);
            const int shift = 8 * r + 2 * k;
            int v = int((modulation >> shift) & 3);
            if ((r == 0 && k == 0) || (oneAxis && r == 2 && k == 2)) v = (v & 2) ? 3 : 0;
            out[std::size_t(r) * stride + std::size_t(px)] = kStandardWeights[v];
          }
        }
        const uint8_t mode = !oneAxis ? 0 : ((modulation >> 20) & 1u) ? 1 : 2;
        if (core) pending.push_back({x, i, mode});
      }
    }
  }
}

// Fills the pixels the 2 bpp interpolated blocks do not store in the map's
// rows yFirst to yLast: the rounded mean of the weights of the stored
// neighbours, wrapping at the left and right edges; the rows above and below
// are in the map.
void interpolate(std::vector<uint8_t>& mod, int pw, const std::vector<Interpolated>& pending, int yFirst,
                 int yLast) {
  auto at = [&](int x, int y) {
    x = (x + pw) % pw;
    return int(mod[std::size_t(y) * std::size_t(pw) + std::size_t(x)] & kWeight);
  };
  for (const Interpolated& b : pending) {
    for (int r = 0; r < 4; ++r) {
      const int y = b.by * 4 + r;
      if (y < yFirst || y > yLast) continue;
      for (int k = 0; k < 4; ++k) {
        const int x = b.bx * 8 + 2 * k + 1 - (r & 1);
        int w;
        if (b.mode == 0)
          w = (at(x - 1, y) + at(x + 1, y) + at(x, y - 1) + at(x, y + 1) + 2) >> 2;
        else if (b.mode == 1)
          w = (at(x, y - 1) + at(x, y + 1) + 1) >> 1;
        else
          w = (at(x - 1, y) + at(x + 1, y) + 1) >> 1;
        mod[std::size_t(y) * std::size_t(pw) + std::size_t(x)] = uint8_t(w);
      }
    }
  }
}

// A run of pixels between the block columns l and r (mixed vertically),
// from xr of bw steps on: the colours move by (r - l) per pixel. Upscaled
// colours are 5.5 fixed point (alpha 4.5), widened to eight bits, then the
// pixel's weight in eighths blends A and B; punch-through zeroes alpha.
#if defined(__SSE2__)
struct BlendTables {
  __m128i weights[32];  // by modulation byte: 8 - w for A's lanes, w for B's; alpha 0 for punch-through
  BlendTables() {
    for (int m = 0; m < 32; ++m) {
      const int16_t w = int16_t(m & kWeight), keep = (m & kPunch) ? 0 : 1;
      weights[m] = _mm_setr_epi16(int16_t(8 - w), int16_t(8 - w), int16_t(8 - w), int16_t((8 - w) * keep), w, w, w,
                                  int16_t(w * keep));
    }
  }
};

inline void blendRun(const Lanes& l, const Lanes& r, int bw, int xr, int run, const uint8_t* m, uint8_t* out) {
  static const BlendTables tables;
  const __m128i vl = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l.v));
  const __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.v));
  const __m128i d = _mm_sub_epi16(vr, vl);
  __m128i c = _mm_add_epi16(_mm_mullo_epi16(vl, _mm_set1_epi16(int16_t(bw))),
                            _mm_mullo_epi16(d, _mm_set1_epi16(int16_t(xr))));
  // c >> 2 plus c >> 7 for colour, c >> 1 plus c >> 5 for alpha, as high
  // halves of products.
  const __m128i shiftA = _mm_setr_epi16(1 << 14, 1 << 14, 1 << 14, -32768, 1 << 14, 1 << 14, 1 << 14, -32768);
  const __m128i shiftB = _mm_setr_epi16(1 << 9, 1 << 9, 1 << 9, 1 << 11, 1 << 9, 1 << 9, 1 << 9, 1 << 11);
  for (int i = 0; i < run; ++i) {
    const __m128i wide = _mm_add_epi16(_mm_mulhi_epu16(c, shiftA), _mm_mulhi_epu16(c, shiftB));
    const __m128i p = _mm_mullo_epi16(wide, tables.weights[m[i] & 31]);
    const __m128i sum = _mm_srli_epi16(_mm_add_epi16(p, _mm_unpackhi_epi64(p, p)), 3);
    const int px = _mm_cvtsi128_si32(_mm_packus_epi16(sum, sum));
    std::memcpy(out + std::size_t(i) * 4, &px, 4);
    c = _mm_add_epi16(c, d);
  }
}
#else
inline void blendRun(const Lanes& l, const Lanes& r, int bw, int xr, int run, const uint8_t* m, uint8_t* out) {
  int c[8], d[8];
  for (int k = 0; k < 8; ++k) {
    d[k] = r.v[k] - l.v[k];
    c[k] = l.v[k] * bw + d[k] * xr;
  }
  for (int i = 0; i < run; ++i) {
    int a[4], b[4];
    for (int k = 0; k < 3; ++k) {
      a[k] = (c[k] >> 2) + (c[k] >> 7);
      b[k] = (c[k + 4] >> 2) + (c[k + 4] >> 7);
    }
    a[3] = (c[3] >> 1) + (c[3] >> 5);
    b[3] = (c[7] >> 1) + (c[7] >> 5);
    const int w = m[i] & kWeight;
    uint8_t* o = out + std::size_t(i) * 4;
    for (int k = 0; k < 4; ++k) o[k] = uint8_t((a[k] * (8 - w) + b[k] * w) >> 3);
    if (m[i] & kPunch) o[3] = 0;
    for (int k = 0; k < 8; ++k) c[k] += d[k];
  }
}
#endif

}  // namespace

std::size_t levelSize(int width, int height, int bpp) {
  const int bw = bpp == 2 ? 8 : 4;
  const std::size_t bx = std::size_t(std::max(width / bw, 2));
  const std::size_t by = std::size_t(std::max(height / 4, 2));
  return bx * by * 8;
}

const char* parse(const uint8_t* file, std::size_t size, int maxTextureSize, Texture& out) {
  if (size < kHeaderLength) return "shorter than its header";
  Header h;
  uint32_t* fields[] = {&h.headerLength, &h.height,       &h.width,        &h.numMipmaps, &h.flags,
                        &h.dataLength,   &h.bpp,          &h.bitmaskRed,   &h.bitmaskGreen,
                        &h.bitmaskBlue,  &h.bitmaskAlpha, &h.pvrTag,       &h.numSurfs};
  for (std::size_t i = 0; i < std::size(fields); ++i) *fields[i] = le32(file + 4 * i);

  if (h.headerLength != kHeaderLength) return "header length is not 52";
  if (h.pvrTag != kTag) return "no PVR tag";
  const uint32_t format = h.flags & 0xffu;
  if (format != kFormatPvrtc2 && format != kFormatPvrtc4) return "not PVRTC";
  if (h.bpp != (format == kFormatPvrtc2 ? 2u : 4u)) return "bits per pixel do not match the format";
  const uint32_t maxSize = maxTextureSize > 0 ? uint32_t(maxTextureSize) : 0u;
  if (!isPow2(h.width) || !isPow2(h.height)) return "sizes are not powers of two";
  if (h.width > maxSize || h.height > maxSize) return "larger than the largest texture";
  if (h.numSurfs != 1) return "not one surface";
  if (h.numMipmaps > uint32_t(log2Of(std::max(h.width, h.height)))) return "more levels than the sizes allow";

  Texture t;
  t.width = int(h.width);
  t.height = int(h.height);
  t.bpp = int(h.bpp);
  uint64_t offset = kHeaderLength;
  int w = t.width, ht = t.height;
  for (uint32_t i = 0; i <= h.numMipmaps; ++i) {
    const std::size_t bytes = levelSize(w, ht, t.bpp);
    t.levels.push_back({w, ht, std::size_t(offset), bytes});
    offset += bytes;
    w = std::max(w >> 1, 1);
    ht = std::max(ht >> 1, 1);
  }
  if (offset - kHeaderLength != h.dataLength) return "data length does not match its levels";
  if (offset > size) return "data runs past the end of the file";
  out = std::move(t);
  return nullptr;
}

bool decodeRows(const uint8_t* blocks, int width, int height, int bpp, int firstRow, int rows, uint8_t* rgba) {
  if ((bpp != 2 && bpp != 4) || width <= 0 || height <= 0 || !isPow2(uint32_t(width)) || !isPow2(uint32_t(height)))
    return false;
  if (firstRow < 0 || rows < 0 || rows > height - firstRow) return false;
  if (rows == 0) return true;
  const int bw = bpp == 4 ? 4 : 8;  // block width; every block is four rows high
  const int bx = std::max(width / bw, 2), by = std::max(height / 4, 2);
  const int pw = bx * bw;
  const int lastRow = firstRow + rows - 1;
  std::vector<uint32_t> col, row;
  mortonTables(bx, by, col, row);
  const BlockRows source{blocks, col, row, bx, by};

  // Colours: the two block rows whose centres lie around each pixel row.
  const int cFirst = (firstRow - 2) >> 2, cLast = ((lastRow - 2) >> 2) + 1;
  std::vector<Lanes> colours;
  unpackColourRows(source, cFirst, cLast - cFirst + 1, colours);
  // Modulation: the band's block rows, and at 2 bpp those of the pixel rows
  // just outside it, which interpolated pixels read.
  const int halo = bpp == 2 ? 1 : 0;
  const int mFirst = (firstRow - halo) >> 2, mLast = (lastRow + halo) >> 2;
  std::vector<uint8_t> mod;
  std::vector<Interpolated> pending;
  unpackModulation(source, bpp, mFirst, mLast - mFirst + 1, firstRow >> 2, lastRow >> 2, mod, pw, pending);
  if (!pending.empty()) interpolate(mod, pw, pending, firstRow - mFirst * 4, lastRow - mFirst * 4);

  // Row by row: first the two block rows around the row, mixed vertically
  // (then scaled so that both rates end in 5.5 fixed point), then along the row
  // between the two block columns around each pixel, one step per pixel.
  const int vScale = bpp == 4 ? 2 : 1;
  std::vector<Lanes> mixed(static_cast<std::size_t>(bx));
  for (int y = firstRow; y <= lastRow; ++y) {
    const int yy = y - 2;
    const int yl = yy >> 2, yr = yy & 3;
    const Lanes* r0 = &colours[std::size_t(yl - cFirst) * std::size_t(bx)];
    const Lanes* r1 = r0 + bx;
    for (int x = 0; x < bx; ++x)
      for (int k = 0; k < 8; ++k)
        mixed[std::size_t(x)].v[k] = int16_t((r0[x].v[k] * (4 - yr) + r1[x].v[k] * yr) * vScale);

    const uint8_t* m = mod.data() + std::size_t(y - mFirst * 4) * std::size_t(pw);
    uint8_t* out = rgba + std::size_t(y - firstRow) * std::size_t(width) * 4;
    // Pixel 0 lies half a block right of the centre of the last block column.
    int x0 = bx - 1, x1 = 0, xr = bw / 2;
    for (int x = 0; x < width;) {
      const int run = std::min(bw - xr, width - x);
      blendRun(mixed[std::size_t(x0)], mixed[std::size_t(x1)], bw, xr, run, m + x, out + std::size_t(x) * 4);
      x += run;
      xr = 0;
      x0 = x1;
      x1 = (x1 + 1) % bx;
    }
  }
  return true;
}

bool decode(const uint8_t* blocks, int width, int height, int bpp, uint8_t* rgba) {
  return decodeRows(blocks, width, height, bpp, 0, height, rgba);
}

}  // namespace pvr
