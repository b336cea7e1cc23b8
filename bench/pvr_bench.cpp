// PVRTC decoding on one thread (megapixels per second of the top level), and
// a whole load: a 1024 x 1024 4 bpp file with its mipmaps read, checked,
// decoded and uploaded into a GL texture (llvmpipe), in milliseconds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <GL/gl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "render/PVRTexture.h"
#include "render/PvrtcDecoder.h"

namespace {

// Blocks with every colour layout and modulation mode: a fixed
// pseudo-random sequence.
std::vector<uint8_t> randomBlocks(std::size_t bytes) {
  std::vector<uint8_t> data(bytes);
  uint64_t s = 0x9E3779B97F4A7C15ull;
  for (auto& b : data) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    b = uint8_t(s >> 56);
  }
  return data;
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void BM_PvrtcDecode(benchmark::State& state) {
  const int size = int(state.range(0)), bpp = int(state.range(1));
  const std::vector<uint8_t> blocks = randomBlocks(pvr::levelSize(size, size, bpp));
  std::vector<uint8_t> rgba(std::size_t(size) * std::size_t(size) * 4);
  for (auto _ : state) {
    pvr::decode(blocks.data(), size, size, bpp, rgba.data());
    benchmark::DoNotOptimize(rgba.data());
    benchmark::ClobberMemory();
  }
  state.counters["Mpx/s"] =
      benchmark::Counter(double(size) * double(size) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PvrtcDecode)->Args({1024, 4})->Args({2048, 4})->Args({1024, 2})->Args({2048, 2})->Unit(benchmark::kMillisecond);

void BM_PvrLoad1024(benchmark::State& state) {
  bench::ensureWindow();
  // The file: header, then the whole chain of levels down to 1x1.
  std::vector<uint8_t> data;
  int levels = 0;
  for (int s = 1024; s >= 1; s /= 2, ++levels) {
    const std::vector<uint8_t> level = randomBlocks(pvr::levelSize(s, s, 4));
    data.insert(data.end(), level.begin(), level.end());
  }
  std::vector<uint8_t> file;
  for (uint32_t v : {52u, 1024u, 1024u, uint32_t(levels - 1), pvr::kFormatPvrtc4 | 0x8100u, uint32_t(data.size()), 4u,
                     0u, 0u, 0u, 1u, pvr::kTag, 1u})
    put32(file, v);
  file.insert(file.end(), data.begin(), data.end());
  char path[] = "/tmp/tavo-pvr-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0 || write(fd, file.data(), file.size()) != ssize_t(file.size())) std::abort();
  close(fd);

  for (auto _ : state) {
    auto tex = PVRTexture::initWithContentsOfFile(path);
    if (!tex) std::abort();
    glFinish();
  }
  unlink(path);
}
BENCHMARK(BM_PvrLoad1024)->Unit(benchmark::kMillisecond);

}  // namespace
