// PVRTC decoding on one thread (megapixels per second of the top level), and
// whole loads: a 1024 x 1024 4 bpp file with its mipmaps read, checked,
// decoded and uploaded into a GL texture (llvmpipe), in milliseconds; and a
// 16384 x 16384 2 bpp file with its 15 levels, with the process's peak
// memory during the load, beside the same upload without any decoding.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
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

// Resident memory of this process now and at its peak since the last reset, in bytes.
double statusBytes(const char* field) {
  std::ifstream in("/proc/self/status");
  const std::string status((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto at = status.find(field);
  return at == std::string::npos ? 0.0 : std::stod(status.substr(at + std::string(field).size())) * 1024.0;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A 16384 x 16384 2 bpp file with all 15 levels (89 MB, pseudo-random
// blocks), written once to the temporary folder and removed at exit.
const char* hugeFile() {
  static std::string path;
  if (!path.empty()) return path.c_str();
  char name[] = "/tmp/tavo-pvr-huge-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) std::abort();
  std::vector<uint8_t> header;
  std::size_t data = 0;
  for (int s = 16384; s >= 1; s /= 2) data += pvr::levelSize(s, s, 2);
  for (uint32_t v : {52u, 16384u, 16384u, 14u, pvr::kFormatPvrtc2 | 0x8100u, uint32_t(data), 2u, 0u, 0u, 0u, 1u,
                     pvr::kTag, 1u})
    put32(header, v);
  bool ok = write(fd, header.data(), header.size()) == ssize_t(header.size());
  const std::vector<uint8_t> chunk = randomBlocks(std::size_t(1) << 20);
  for (std::size_t done = 0; ok && done < data;) {
    const std::size_t n = std::min(chunk.size(), data - done);
    ok = write(fd, chunk.data(), n) == ssize_t(n);
    done += n;
  }
  close(fd);
  if (!ok) std::abort();
  path = name;
  std::atexit([] { unlink(path.c_str()); });
  return path.c_str();
}

// Peak and starting resident memory around each iteration, and time.
struct PeakMemory {
  double peak = 0, before = 0;
  void start() {
    glFinish();
    resetPeak();
    before = std::max(before, statusBytes("VmRSS:"));
  }
  void stop() { peak = std::max(peak, statusBytes("VmHWM:")); }
  void report(benchmark::State& state) const {
    state.counters["peak_GB"] = peak / 1e9;
    state.counters["before_GB"] = before / 1e9;
  }
};

void BM_PvrLoad16384(benchmark::State& state) {
  bench::ensureWindow();
  GLint most = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &most);
  if (most < 16384) {
    state.SkipWithError("the GL's textures are smaller than 16384");
    return;
  }
  const char* path = hugeFile();
  PeakMemory memory;
  for (auto _ : state) {
    memory.start();
    std::string why;
    auto tex = PVRTexture::initWithContentsOfFile(path, &why);
    if (!tex) {
      state.SkipWithError(why.c_str());
      break;
    }
    glFinish();
    memory.stop();
  }
  memory.report(state);
}
BENCHMARK(BM_PvrLoad16384)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same texture's levels made without data and filled in the same bands
// with zeros, nothing read or decoded: what the GL's own copy costs.
void BM_PvrUploadOnly16384(benchmark::State& state) {
  bench::ensureWindow();
  PeakMemory memory;
  for (auto _ : state) {
    memory.start();
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    {
      const std::vector<uint8_t> band(std::size_t(16384) * 256 * 4);
      for (int level = 0, s = 16384; s >= 1; ++level, s /= 2) {
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, s, s, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        const int rows = std::min(s, int(band.size() / (std::size_t(s) * 4)));
        for (int y = 0; y < s; y += rows)
          glTexSubImage2D(GL_TEXTURE_2D, level, 0, y, s, std::min(rows, s - y), GL_RGBA, GL_UNSIGNED_BYTE,
                          band.data());
      }
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 14);
    glFinish();
    memory.stop();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &name);
    if (glGetError() != GL_NO_ERROR) state.SkipWithError("GL error");
  }
  memory.report(state);
}
BENCHMARK(BM_PvrUploadOnly16384)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
