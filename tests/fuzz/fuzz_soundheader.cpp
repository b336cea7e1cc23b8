// The sound-file header parser and sample reader on arbitrary bytes: no
// crash, no hang, no read outside the input, and a sane layout on success.
#include <cstdint>
#include <cstdlib>

#include "audio/SoundFileHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace soundfile;
  for (int64_t skip : {int64_t(0), int64_t(size % 5)}) {
    MemorySource src(data, size);
    Layout l;
    if (!parseHeader(src, -1, skip, l).ok()) continue;
    const int64_t length = static_cast<int64_t>(size);
    if (l.channels < 1 || l.channels > kMaxChannels || l.bytesPerSample < 2 || l.bytesPerSample > 4 ||
        l.headerSize < 0 || l.byteLimit < 0 || src.tell() != l.headerSize + skip * l.frameSize() ||
        src.tell() > length)
      std::abort();
    float sum = 0;
    const int64_t frames = readFrames(src, l, l.byteLimit / l.frameSize(), [&](const uint8_t* block, int64_t n, int64_t) {
      for (int64_t i = 0; i < n * l.channels; ++i) sum += decodeSample(block + i * l.bytesPerSample, l);
    });
    if (frames * l.frameSize() > length) std::abort();
    volatile float sink = sum;
    (void)sink;
  }
  return 0;
}
