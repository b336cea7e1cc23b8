// The OSC datagram parser on arbitrary bytes, as the listening socket would
// hand them over: no crash, no hang, no read outside the datagram; a refused
// datagram yields nothing; whatever parses, encoded again one message per
// bundle and parsed again, gives the same messages. Each input is tried as it
// is and as the contents of a bundle, so bundle element sizes get explored
// from the start.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "toolkit/ofxOscDatagram.h"

namespace {
void roundTrip(const char* data, std::size_t size) {
  const ofxOscDatagram d = ofxOscParseDatagram(data, size);
  if (!d.ok()) {
    if (!d.messages.empty() || !d.leftOut.empty()) std::abort();
    return;
  }
  static char buffer[kOscSendBufferSize];
  for (const ofxOscMessage& m : d.messages) {
    const std::size_t encoded = ofxOscEncodeBundle(m, buffer, sizeof buffer);
    if (encoded == 0) std::abort();
    const ofxOscDatagram again = ofxOscParseDatagram(buffer, encoded);
    if (!again.ok() || again.messages.size() != 1 || !again.leftOut.empty() || !again.messages[0].sameContent(m))
      std::abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kOscReceiveBufferSize) return 0;
  roundTrip(reinterpret_cast<const char*>(data), size);

  // Exactly sized, so a read past the end is caught.
  static const char kHeader[16] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0', 0, 0, 0, 0, 0, 0, 0, 1};
  if (size + sizeof kHeader > kOscReceiveBufferSize) return 0;
  std::vector<char> bundle(sizeof kHeader + size);
  std::memcpy(bundle.data(), kHeader, sizeof kHeader);
  if (size) std::memcpy(bundle.data() + sizeof kHeader, data, size);
  roundTrip(bundle.data(), bundle.size());
  return 0;
}
