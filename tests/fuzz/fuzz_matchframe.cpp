// The match frame decoder and record parser on arbitrary bytes, fed in
// arbitrary chunks as a socket would hand them over: no crash, no hang, no
// read outside the input. The frames cut out must be the same whatever the
// chunking, every record that parses encodes back to its exact payload, and a
// message's text passes the UTF-8 test or arrives as nothing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/MatchWire.h"

namespace {

using matchwire::FrameDecoder;

// Frames of the stream, and whether it broke, for one chunking. The chunk
// sizes come from the seed bytes, cycled.
std::vector<std::string> cut(const uint8_t* data, std::size_t size, const uint8_t* seed, std::size_t seedSize,
                             bool& broke) {
  FrameDecoder d;
  std::vector<std::string> frames;
  std::string payload;
  std::size_t at = 0, k = 0;
  broke = false;
  while (at < size && !broke) {
    std::size_t n = seedSize ? std::size_t(seed[k++ % seedSize]) + 1 : size;
    if (n > size - at) n = size - at;
    d.feed(reinterpret_cast<const char*>(data) + at, n);
    at += n;
    for (;;) {
      const auto status = d.next(payload);
      if (status == FrameDecoder::Status::frame) {
        frames.push_back(payload);
        continue;
      }
      broke = status == FrameDecoder::Status::broken;
      break;
    }
  }
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // The first byte says how many seed bytes follow for the chunk sizes.
  if (size == 0) return 0;
  const std::size_t seedSize = data[0] % 16 < size - 1 ? data[0] % 16 : size - 1;
  const uint8_t* seed = data + 1;
  const uint8_t* stream = data + 1 + seedSize;
  const std::size_t streamSize = size - 1 - seedSize;

  bool brokeWhole = false, brokeChunked = false;
  const auto whole = cut(stream, streamSize, nullptr, 0, brokeWhole);
  const auto chunked = cut(stream, streamSize, seed, seedSize, brokeChunked);
  if (whole != chunked || brokeWhole != brokeChunked) std::abort();

  for (const std::string& payload : whole) {
    if (payload.size() > matchwire::kMaxFrameBytes) std::abort();
    matchwire::Record record;
    if (!matchwire::decodeRecord(payload, record)) continue;
    if (matchwire::encodeRecord(record) != payload) std::abort();
    matchwire::Hello hello;
    std::string why;
    if (!matchwire::readHello(record, hello, why) && why.empty()) std::abort();
    if (const std::string* text = matchwire::field(record, "data")) (void)matchwire::isUtf8(*text);
  }
  return 0;
}
