// The PVRTC reader on files built from block bits, against values worked out
// by hand from the format: the colour fields and their bit replication, the
// weights of each modulation mode of both rates, bilinear upscaling between
// block centres with wrap-around, Morton order, levels under two blocks, and
// the header checks; and every level of files made by another encoder,
// against what another decoder makes of them.
#include <FreeImage.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Headless.h"
#include "PvrFiles.h"
#include "render/PvrtcDecoder.h"

using pvrtest::Block;
using pvrtest::kBlackWhite;
using pvrtest::kMode;
using pvrtest::opaqueA;
using pvrtest::opaqueB;

namespace {

struct Px {
  int r, g, b, a;
  bool operator==(const Px&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Px& p) {
  return os << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}

// A decoded level and its pixels.
struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  Px at(int x, int y) const {
    const uint8_t* p = &rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

Image decode(const std::vector<Block>& blocks, int width, int height, int bpp) {
  const std::string data = pvrtest::bytes(blocks);
  EXPECT_EQ(data.size(), pvr::levelSize(width, height, bpp));
  Image img{width, height, std::vector<uint8_t>(std::size_t(width) * std::size_t(height) * 4, 0xAB)};
  EXPECT_TRUE(pvr::decode(reinterpret_cast<const uint8_t*>(data.data()), width, height, bpp, img.rgba.data()));
  return img;
}

// n copies of one block.
std::vector<Block> uniform(std::size_t n, Block b) { return std::vector<Block>(n, b); }

// The grey of weight w between opaque black and opaque white: floor(255 w / 8).
int grey(int w) { return 255 * w / 8; }

}  // namespace

TEST(PvrtcDecode, LevelSizesCountAtLeastTwoBlocksEachWay) {
  EXPECT_EQ(pvr::levelSize(8, 8, 4), 32u);
  EXPECT_EQ(pvr::levelSize(4, 4, 4), 32u);  // one block of pixels, two stored each way
  EXPECT_EQ(pvr::levelSize(1, 1, 4), 32u);
  EXPECT_EQ(pvr::levelSize(16, 8, 4), 64u);
  EXPECT_EQ(pvr::levelSize(256, 4, 4), 64u * 2 * 8);
  EXPECT_EQ(pvr::levelSize(256, 256, 4), 256u * 256 / 2);
  EXPECT_EQ(pvr::levelSize(16, 8, 2), 32u);
  EXPECT_EQ(pvr::levelSize(8, 4, 2), 32u);
  EXPECT_EQ(pvr::levelSize(32, 4, 2), 64u);
  EXPECT_EQ(pvr::levelSize(256, 256, 2), 256u * 256 / 4);
}

// Every block alike: the colour images are flat, so every pixel is the blend
// its modulation value gives, in each mode of the 4 bpp rate.
TEST(PvrtcDecode, FourBitModesWeighColourAAndB) {
  struct Case {
    uint32_t mode;
    uint32_t value;  // the 2-bit modulation value of every pixel
    Px want;
  };
  // A opaque red, B opaque blue.
  const Case cases[] = {
      {0, 0, {255, 0, 0, 255}},   {0, 1, {159, 0, 95, 255}}, {0, 2, {95, 0, 159, 255}},
      {0, 3, {0, 0, 255, 255}},   {kMode, 0, {255, 0, 0, 255}}, {kMode, 1, {127, 0, 127, 255}},
      {kMode, 2, {127, 0, 127, 0}},  // punch-through: half way, alpha 0
      {kMode, 3, {0, 0, 255, 255}},
  };
  for (const Case& c : cases) {
    const Block b{c.value * 0x55555555u, opaqueA(31, 0, 0) | opaqueB(0, 0, 31) | c.mode};
    const Image img = decode(uniform(4, b), 8, 8, 4);
    for (int y = 0; y < 8; y += 3)
      for (int x = 0; x < 8; x += 3) EXPECT_EQ(img.at(x, y), c.want) << "mode " << c.mode << " value " << c.value;
  }
}

// The translucent layouts and the widening of 3- and 4-bit fields by bit
// replication (alpha by a zero bit), then to eight bits.
TEST(PvrtcDecode, ColourFieldsWidenByBitReplication) {
  const uint32_t colours = pvrtest::translucentA(7, 0b1010, 0b0101, 0b101) | pvrtest::translucentB(4, 0b0001, 0b1111, 0b1000);
  // A: red 10101 = 21, green 01010 = 10, blue 10110 = 22, alpha 1110 = 14.
  EXPECT_EQ(decode(uniform(4, {0x00000000u, colours}), 8, 8, 4).at(5, 5), (Px{173, 82, 181, 238}));
  // B: red 00010 = 2, green 11111, blue 10001 = 17, alpha 1000 = 8.
  EXPECT_EQ(decode(uniform(4, {0xFFFFFFFFu, colours}), 8, 8, 4).at(5, 5), (Px{16, 255, 140, 136}));
  // Opaque A keeps four bits of blue: 1111 widens to 11111.
  EXPECT_EQ(decode(uniform(4, {0, opaqueA(1, 2, 15)}), 8, 8, 4).at(0, 0), (Px{8, 16, 255, 255}));
}

// Four blocks of an 8x8 image, each read at its own centre: the file holds
// them in Morton order, so the second block is the one below the first.
TEST(PvrtcDecode, BlocksAreReadInMortonOrder) {
  const std::vector<Block> blocks = {
      {0, opaqueA(31, 0, 0)},     // X 0, Y 0
      {0, opaqueA(0, 31, 0)},     // X 0, Y 1
      {0, opaqueA(0, 0, 15)},     // X 1, Y 0
      {0, opaqueA(31, 31, 15)},  // X 1, Y 1
  };
  const Image img = decode(blocks, 8, 8, 4);
  EXPECT_EQ(img.at(2, 2), (Px{255, 0, 0, 255}));
  EXPECT_EQ(img.at(2, 6), (Px{0, 255, 0, 255}));
  EXPECT_EQ(img.at(6, 2), (Px{0, 0, 255, 255}));
  EXPECT_EQ(img.at(6, 6), (Px{255, 255, 255, 255}));
  // Half way between the red and blue centres: each weighs 8 of 16.
  EXPECT_EQ(img.at(4, 2), (Px{127, 0, 127, 255}));
}

// A rectangular 64x16 image (16x4 blocks): the block at column 13, row 2 is
// word 54 (x bits above the interleaved pairs once y runs out).
TEST(PvrtcDecode, RectangularImagesAppendTheLongerSidesBits) {
  std::vector<Block> blocks(64, Block{0, opaqueA(0, 0, 0)});
  blocks[54].colour = opaqueA(31, 31, 15);
  const Image img = decode(blocks, 64, 16, 4);
  EXPECT_EQ(img.at(54, 10), (Px{255, 255, 255, 255}));
  EXPECT_EQ(img.at(50, 10), (Px{0, 0, 0, 255}));
  EXPECT_EQ(img.at(54, 6), (Px{0, 0, 0, 255}));

  // 2 bpp, 32x8 (4x2 blocks of 8x4): column 2, row 1 is word 5; its centre is
  // pixel (20, 6).
  std::vector<Block> blocks2(8, Block{0, opaqueA(0, 0, 0)});
  blocks2[5].colour = opaqueA(31, 0, 0);
  const Image img2 = decode(blocks2, 32, 8, 2);
  EXPECT_EQ(img2.at(20, 6), (Px{255, 0, 0, 255}));
  EXPECT_EQ(img2.at(24, 6), (Px{127, 0, 0, 255}));  // half a block right: 4 of 8
  EXPECT_EQ(img2.at(20, 2), (Px{0, 0, 0, 255}));
}

// Colour upscaling wraps: pixels on the left edge mix in the rightmost block
// column, the bottom rows the top block row.
TEST(PvrtcDecode, UpscalingWrapsAroundTheEdges) {
  std::vector<Block> blocks(16, Block{0, opaqueA(0, 0, 0)});
  blocks[10].colour = opaqueA(31, 0, 0);  // column 3, row 0 of a 16x16 image
  const Image img = decode(blocks, 16, 16, 4);
  struct Case {
    int x, y, red;
  } cases[] = {
      {14, 2, 255},  // the block's centre
      {0, 2, 127},   // half a block left of block 0's centre: 2 x 4 of 16
      {1, 2, 63},    // 1 x 4 of 16
      {2, 2, 0},
      {14, 15, 63},  // a quarter down toward row 0 after the last row
      {0, 0, 63},    // the corner mixes all four corner blocks
  };
  for (const Case& c : cases) EXPECT_EQ(img.at(c.x, c.y), (Px{c.red, 0, 0, 255})) << c.x << "," << c.y;
}

// 2 bpp, mode 0: one bit per pixel picks A or B.
TEST(PvrtcDecode, TwoBitDirectModulationPicksAOrB) {
  const Image img = decode(uniform(4, {0x0F81F0F0u, kBlackWhite}), 16, 8, 2);
  EXPECT_EQ(img.at(3, 0), (Px{0, 0, 0, 255}));
  EXPECT_EQ(img.at(4, 0), (Px{255, 255, 255, 255}));
  EXPECT_EQ(img.at(8 + 7, 4 + 1), (Px{255, 255, 255, 255}));
  EXPECT_EQ(img.at(0, 2), (Px{255, 255, 255, 255}));  // 0x81: pixels 0 and 7
  EXPECT_EQ(img.at(1, 2), (Px{0, 0, 0, 255}));
  EXPECT_EQ(img.at(3, 3), (Px{255, 255, 255, 255}));
  EXPECT_EQ(img.at(4, 3), (Px{0, 0, 0, 255}));
}

// 2 bpp, mode 1, flag bit 0 clear: pixels with x + y even are stored as two
// bits read with the standard weights 0, 3, 5, 8 (2 bpp has no
// punch-through), the others are the rounded mean of their four neighbours'
// weights, reaching into the neighbouring blocks (here copies of the same
// block, wrapping).
TEST(PvrtcDecode, TwoBitCheckerboardFillsFromFourNeighbours) {
  // (0,0) one bit: 1; (6,0) 3; (2,2) 3; (4,2) 1; (3,3) 2; (7,3) 1; the rest 0.
  const Block b{0x481C00C2u, kBlackWhite | kMode};
  const Image img = decode(uniform(4, b), 16, 8, 2);
  struct Case {
    int x, y;
    Px want;
  } cases[] = {
      {0, 0, {255, 255, 255, 255}},  // a single bit 1 counts as 3
      {2, 2, {255, 255, 255, 255}},
      {4, 2, {grey(3), grey(3), grey(3), 255}},  // value 1: weight 3
      {3, 3, {grey(5), grey(5), grey(5), 255}},  // value 2: weight 5, opaque
      {7, 3, {grey(3), grey(3), grey(3), 255}},
      {3, 2, {grey(4), grey(4), grey(4), 255}},  // (8 + 3 + 0 + 5 + 2) / 4
      {7, 0, {grey(5), grey(5), grey(5), 255}},  // (8 + 8 + 3 + 0 + 2) / 4: right is the next block's (0,0), up is row 3
      {1, 0, {grey(2), grey(2), grey(2), 255}},  // (8 + 0 + 0 + 0 + 2) / 4
      {15, 0, {grey(5), grey(5), grey(5), 255}},  // the last column wraps to the first
  };
  for (const Case& c : cases) EXPECT_EQ(img.at(c.x, c.y), c.want) << c.x << "," << c.y;
}

// 2 bpp, mode 1, flag bit 0 set: bit 20 chooses the vertical (1) or the
// horizontal (0) pair, and (4,2) keeps one bit, bit 21.
TEST(PvrtcDecode, TwoBitOneAxisModesFillFromTwoNeighbours) {
  // (3,1) 1 (weight 3), (3,3) 3 (weight 8), (2,2) 0, (4,2) bit 21 set.
  const uint32_t common = 0x1u | 0x400u | 0x0C000000u | 0x200000u;
  const Image vertical = decode(uniform(4, {common | 0x100000u, kBlackWhite | kMode}), 16, 8, 2);
  const Image horizontal = decode(uniform(4, {common, kBlackWhite | kMode}), 16, 8, 2);
  EXPECT_EQ(vertical.at(3, 1), (Px{grey(3), grey(3), grey(3), 255}));
  EXPECT_EQ(vertical.at(3, 2), (Px{grey(6), grey(6), grey(6), 255}));  // (3 + 8 + 1) / 2
  EXPECT_EQ(horizontal.at(3, 2), (Px{grey(4), grey(4), grey(4), 255}));  // (0 + 8 + 1) / 2
  EXPECT_EQ(vertical.at(4, 2), (Px{255, 255, 255, 255}));
  EXPECT_EQ(horizontal.at(4, 2), (Px{255, 255, 255, 255}));
  EXPECT_EQ(horizontal.at(0, 0), (Px{0, 0, 0, 255}));  // bit 0 is the flag, not (0,0)'s value
}

// A level smaller than two blocks decodes as the top-left corner of its two
// by two blocks, which wrap among themselves.
TEST(PvrtcDecode, LevelsUnderTwoBlocksAreCropped) {
  std::vector<Block> blocks(4, Block{0, opaqueA(0, 0, 0)});
  blocks[0].colour = opaqueA(31, 0, 0);
  const Image four = decode(blocks, 4, 4, 4);
  EXPECT_EQ(four.at(2, 2), (Px{255, 0, 0, 255}));
  EXPECT_EQ(four.at(0, 0), (Px{63, 0, 0, 255}));   // 2 x 2 of 16, the rest from the other three
  EXPECT_EQ(four.at(3, 3), (Px{143, 0, 0, 255}));  // 3 x 3 of 16
  const Image one = decode(blocks, 1, 1, 4);
  EXPECT_EQ(one.at(0, 0), (Px{63, 0, 0, 255}));
  const Image wide = decode(blocks, 2, 1, 4);
  EXPECT_EQ(wide.at(1, 0), (Px{95, 0, 0, 255}));  // 3 x 2 of 16

  std::vector<Block> blocks2(4, Block{0, opaqueA(0, 0, 0)});
  blocks2[0].colour = opaqueA(31, 0, 0);
  const Image eight = decode(blocks2, 8, 4, 2);
  EXPECT_EQ(eight.at(4, 2), (Px{255, 0, 0, 255}));
  EXPECT_EQ(eight.at(0, 2), (Px{127, 0, 0, 255}));  // 4 of 8 across
}

namespace {

// The reference pictures: every level of each file as another decoder gives it.
const char* const kReferenceFiles[] = {
    "plasma-32x32.2bpp", "plasma-32x32.4bpp", "plasma-64x32.2bpp", "plasma-64x32.4bpp",
    "discs-32x32.2bpp",  "discs-32x32.4bpp",  "ramp-64x32.2bpp",   "ramp-64x32.4bpp",
};

std::string referencePath(const std::string& name) { return tavotest::fixturePath("pvrtc/" + name); }

// A PNG as 8-bit RGBA, rows from the top; empty when it cannot be read.
Image readPng(const std::string& path) {
  Image img;
  FIBITMAP* file = FreeImage_Load(FIF_PNG, path.c_str(), 0);
  if (!file) return img;
  FIBITMAP* bgra = FreeImage_ConvertTo32Bits(file);
  FreeImage_Unload(file);
  if (!bgra) return img;
  img.width = int(FreeImage_GetWidth(bgra));
  img.height = int(FreeImage_GetHeight(bgra));
  img.rgba.resize(std::size_t(img.width) * std::size_t(img.height) * 4);
  for (int y = 0; y < img.height; ++y) {
    const BYTE* row = FreeImage_GetScanLine(bgra, img.height - 1 - y);  // FreeImage keeps the bottom row first
    for (int x = 0; x < img.width; ++x) {
      uint8_t* px = &img.rgba[(std::size_t(y) * std::size_t(img.width) + std::size_t(x)) * 4];
      px[0] = row[4 * x + FI_RGBA_RED];
      px[1] = row[4 * x + FI_RGBA_GREEN];
      px[2] = row[4 * x + FI_RGBA_BLUE];
      px[3] = row[4 * x + FI_RGBA_ALPHA];
    }
  }
  FreeImage_Unload(bgra);
  return img;
}

struct ReferenceFile {
  std::string bytes;
  pvr::Texture layout;
  const uint8_t* level(std::size_t i) const {
    return reinterpret_cast<const uint8_t*>(bytes.data()) + layout.levels[i].offset;
  }
};

ReferenceFile readReference(const std::string& name) {
  ReferenceFile f{tavotest::readFile(referencePath(name + ".pvr")), {}};
  const char* why = pvr::parse(reinterpret_cast<const uint8_t*>(f.bytes.data()), f.bytes.size(), 4096, f.layout);
  EXPECT_EQ(why, nullptr) << name << ": " << why;
  return f;
}

}  // namespace

// Every level of every reference file, every byte of every pixel: both rates,
// both block modes, opaque and translucent colours, levels under two blocks.
TEST(PvrtcDecode, EveryLevelOfTheReferenceFilesMatchesByteForByte) {
  for (const char* name : kReferenceFiles) {
    const ReferenceFile file = readReference(name);
    ASSERT_GE(file.layout.levels.size(), 6u) << name;
    for (std::size_t i = 0; i < file.layout.levels.size(); ++i) {
      SCOPED_TRACE(std::string(name) + " level " + std::to_string(i));
      const pvr::Level& l = file.layout.levels[i];
      const Image want = readPng(referencePath(std::string(name) + ".L" + std::to_string(i) + ".png"));
      ASSERT_EQ(want.width, l.width);
      ASSERT_EQ(want.height, l.height);
      Image got{l.width, l.height, std::vector<uint8_t>(want.rgba.size(), 0xAB)};
      ASSERT_TRUE(pvr::decode(file.level(i), l.width, l.height, file.layout.bpp, got.rgba.data()));
      int wrong = 0;
      for (int y = 0; y < l.height; ++y)
        for (int x = 0; x < l.width; ++x)
          if (got.at(x, y) != want.at(x, y) && ++wrong <= 3)
            ADD_FAILURE() << "pixel " << x << "," << y << ": " << got.at(x, y) << ", want " << want.at(x, y);
      EXPECT_EQ(wrong, 0) << "pixels that differ";
    }
  }
}

// A level decoded a band of rows at a time, in bands of any height, gives the
// bytes of the whole decode: the colour rows and the neighbours of
// interpolated pixels above and below a band (wrapping at the top and bottom)
// are read from the blocks, not from the rows decoded before.
TEST(PvrtcDecode, BandsOfRowsGiveTheWholeLevelsBytes) {
  for (const char* name : kReferenceFiles) {
    const ReferenceFile file = readReference(name);
    for (std::size_t i = 0; i < file.layout.levels.size(); ++i) {
      const pvr::Level& l = file.layout.levels[i];
      const std::size_t rowBytes = std::size_t(l.width) * 4;
      std::vector<uint8_t> whole(rowBytes * std::size_t(l.height));
      ASSERT_TRUE(pvr::decode(file.level(i), l.width, l.height, file.layout.bpp, whole.data()));
      for (int band : {1, 2, 3, 4, 5, 8, 12}) {
        std::vector<uint8_t> banded(whole.size(), 0xAB);
        for (int y = 0; y < l.height; y += band) {
          const int rows = std::min(band, l.height - y);
          ASSERT_TRUE(pvr::decodeRows(file.level(i), l.width, l.height, file.layout.bpp, y, rows,
                                      banded.data() + std::size_t(y) * rowBytes));
        }
        EXPECT_EQ(banded, whole) << name << " level " << i << " in bands of " << band;
      }
    }
  }
  // Rows outside the level are refused.
  std::vector<uint8_t> out(8 * 8 * 4);
  const std::string data(32, '\0');
  const auto* d = reinterpret_cast<const uint8_t*>(data.data());
  EXPECT_FALSE(pvr::decodeRows(d, 8, 8, 4, 6, 3, out.data()));
  EXPECT_FALSE(pvr::decodeRows(d, 8, 8, 4, -1, 2, out.data()));
  EXPECT_TRUE(pvr::decodeRows(d, 8, 8, 4, 8, 0, out.data()));
}

TEST(PvrtcDecode, RefusesSizesThatAreNotPowersOfTwo) {
  std::vector<uint8_t> out(64 * 4);
  const std::string data(1024, '\0');
  const auto* d = reinterpret_cast<const uint8_t*>(data.data());
  EXPECT_FALSE(pvr::decode(d, 12, 4, 4, out.data()));
  EXPECT_FALSE(pvr::decode(d, 0, 4, 4, out.data()));
  EXPECT_FALSE(pvr::decode(d, 8, 8, 3, out.data()));
}

namespace {
const int kMax = 2048;

std::string validFile() { return pvrtest::uniformFile(8, 8, 4, 3, Block{0x12345678u, kBlackWhite}); }

const char* parse(const std::string& file, pvr::Texture& out, int maxSize = kMax) {
  return pvr::parse(reinterpret_cast<const uint8_t*>(file.data()), file.size(), maxSize, out);
}
}  // namespace

TEST(PvrFile, AWellFormedFileListsItsLevels) {
  pvr::Texture t;
  ASSERT_EQ(parse(validFile(), t), nullptr);
  EXPECT_EQ(t.width, 8);
  EXPECT_EQ(t.height, 8);
  EXPECT_EQ(t.bpp, 4);
  ASSERT_EQ(t.levels.size(), 4u);  // 8, 4, 2, 1: each two by two blocks
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(t.levels[i].width, 8 >> i);
    EXPECT_EQ(t.levels[i].offset, 52 + 32 * i);
    EXPECT_EQ(t.levels[i].size, 32u);
  }

  // Rectangular, 2 bpp: 64x16, 32x8, 16x4 (2x1 blocks stored as 2x2), 8x2...
  ASSERT_EQ(parse(pvrtest::uniformFile(64, 16, 2, 6, Block{}), t), nullptr);
  ASSERT_EQ(t.levels.size(), 7u);
  EXPECT_EQ(t.levels[0].size, 8u * 4 * 8);
  EXPECT_EQ(t.levels[1].size, 4u * 2 * 8);
  EXPECT_EQ(t.levels[2].size, 32u);
  EXPECT_EQ(t.levels[6].width, 1);
  EXPECT_EQ(t.levels[6].height, 1);

  // Bytes after the data are not read.
  EXPECT_EQ(parse(validFile() + "extra", t), nullptr);
}

TEST(PvrFile, EachHeaderCheckRefusesTheFile) {
  struct Case {
    const char* what;
    void (*change)(pvr::Header&);
  };
  const Case cases[] = {
      {"header length is not 52", [](pvr::Header& h) { h.headerLength = 44; }},
      {"no PVR tag", [](pvr::Header& h) { h.pvrTag = 0x21525651; }},
      {"not PVRTC", [](pvr::Header& h) { h.flags = (h.flags & ~0xffu) | 0x12u; }},
      {"not PVRTC", [](pvr::Header& h) { h.flags = (h.flags & ~0xffu) | 0x0Du; }},
      {"bits per pixel do not match the format", [](pvr::Header& h) { h.bpp = 2; }},
      {"bits per pixel do not match the format", [](pvr::Header& h) { h.bpp = 32; }},
      {"sizes are not powers of two", [](pvr::Header& h) { h.width = 0; }},
      {"sizes are not powers of two", [](pvr::Header& h) { h.height = 0; }},
      {"sizes are not powers of two", [](pvr::Header& h) { h.width = 12; }},
      {"sizes are not powers of two", [](pvr::Header& h) { h.height = 0x80000001u; }},
      {"larger than the largest texture", [](pvr::Header& h) { h.width = 4096; }},
      {"larger than the largest texture", [](pvr::Header& h) { h.height = 0x80000000u; }},
      {"not one surface", [](pvr::Header& h) { h.numSurfs = 0; }},
      {"not one surface", [](pvr::Header& h) { h.numSurfs = 6; }},
      {"more levels than the sizes allow", [](pvr::Header& h) { h.numMipmaps = 4; }},
      {"more levels than the sizes allow", [](pvr::Header& h) { h.numMipmaps = 0xFFFFFFFFu; }},
      {"data length does not match its levels", [](pvr::Header& h) { h.numMipmaps = 2; }},
      {"data length does not match its levels", [](pvr::Header& h) { h.dataLength = 96; }},
      {"data length does not match its levels", [](pvr::Header& h) { h.dataLength = 0; }},
      {"data length does not match its levels", [](pvr::Header& h) { h.dataLength = 0xFFFFFFE0u; }},
  };
  const std::string good = validFile();
  const std::string data = good.substr(52);
  for (const Case& c : cases) {
    pvr::Header h = pvrtest::header(8, 8, 4, 3, data.size());
    c.change(h);
    pvr::Texture t;
    const char* why = parse(pvrtest::headerBytes(h) + data, t);
    EXPECT_STREQ(why, c.what);
  }

  // The data past the end: the header promises more than the file holds.
  pvr::Texture t;
  EXPECT_STREQ(parse(pvrtest::headerBytes(pvrtest::header(8, 8, 4, 3, 128)) + data.substr(0, 96), t),
               "data runs past the end of the file");
  // The largest texture the GL takes is the caller's.
  EXPECT_STREQ(parse(good, t, 4), "larger than the largest texture");
  EXPECT_EQ(parse(good, t, 8), nullptr);
}

TEST(PvrFile, EveryTruncationIsRefused) {
  const std::string good = validFile();
  for (std::size_t n = 0; n < good.size(); ++n) {
    pvr::Texture t;
    EXPECT_NE(parse(good.substr(0, n), t), nullptr) << n << " bytes";
  }
}
