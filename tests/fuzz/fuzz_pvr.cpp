// The PVR file checks and the PVRTC decoder on arbitrary bytes: no crash, no
// read outside the input, levels that lie inside the file and halve, bands of
// rows that decode to the whole level's bytes. The
// bytes are tried as a whole file, then as a size choice and block data under
// a header that fits them, so that every block pattern reaches the decoder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "render/PvrtcDecoder.h"

namespace {
constexpr int kMaxSize = 256;  // keeps each run quick; the checks are the same

// Every level whole, and again in bands of `band` rows, which must give the
// same bytes.
void decodeAll(const uint8_t* data, size_t size, const pvr::Texture& t, int band) {
  if (t.levels.empty() || (t.bpp != 2 && t.bpp != 4)) std::abort();
  std::vector<uint8_t> rgba(std::size_t(t.width) * std::size_t(t.height) * 4), banded(rgba.size());
  int w = t.width, h = t.height;
  for (const pvr::Level& l : t.levels) {
    if (l.width != w || l.height != h || l.size != pvr::levelSize(w, h, t.bpp) || l.offset + l.size > size)
      std::abort();
    if (!pvr::decode(data + l.offset, l.width, l.height, t.bpp, rgba.data())) std::abort();
    const std::size_t rowBytes = std::size_t(l.width) * 4;
    for (int y = 0; y < l.height; y += band)
      if (!pvr::decodeRows(data + l.offset, l.width, l.height, t.bpp, y, std::min(band, l.height - y),
                           banded.data() + std::size_t(y) * rowBytes))
        std::abort();
    if (!std::equal(rgba.begin(), rgba.begin() + std::ptrdiff_t(rowBytes * std::size_t(l.height)), banded.begin()))
      std::abort();
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pvr::Texture t;
  if (pvr::parse(data, size, kMaxSize, t) == nullptr) decodeAll(data, size, t, 4);

  if (size < 4) return 0;
  const int width = 1 << (data[0] % 9), height = 1 << (data[1] % 9), bpp = (data[2] & 1) ? 2 : 4;
  const int chain = 1 + (width > height ? data[0] % 9 : data[1] % 9);
  const int mipmaps = data[3] % chain;
  std::vector<uint8_t> blocks;
  int w = width, h = height;
  for (int i = 0; i <= mipmaps; ++i, w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1)
    for (std::size_t n = pvr::levelSize(w, h, bpp); n > 0; --n)
      blocks.push_back(size > 4 ? data[4 + blocks.size() % (size - 4)] : 0);
  std::vector<uint8_t> file;
  for (uint32_t v : {pvr::kHeaderLength, uint32_t(height), uint32_t(width), uint32_t(mipmaps),
                     bpp == 2 ? pvr::kFormatPvrtc2 : pvr::kFormatPvrtc4, uint32_t(blocks.size()), uint32_t(bpp), 0u,
                     0u, 0u, 0u, pvr::kTag, 1u})
    put32(file, v);
  file.insert(file.end(), blocks.begin(), blocks.end());
  if (pvr::parse(file.data(), file.size(), kMaxSize, t) != nullptr) std::abort();  // a well-formed file
  decodeAll(file.data(), file.size(), t, 1 + data[3] % 13);
  return 0;
}
