#include "toolkit/ofxOscDatagram.h"

#include <oscpack/ip/IpEndpointName.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscPacketListener.h>

#include <cstdint>
#include <exception>
#include <limits>
#include <new>

namespace {

uint32_t bigEndian32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

// Past the zero-padded string at p, as the library finds it (one that starts
// with a zero byte takes four bytes, whatever follows); null when it does not
// end before end. p is 4-aligned relative to end.
const char* pastString(const char* p, const char* end) {
  if (p >= end) return nullptr;
  if (p[0] == '\0') return p + 4;
  for (p += 3; p < end; p += 4)
    if (*p == '\0') return p + 1;
  return nullptr;
}

// The OSC library trusts a bundle's element sizes (a size of -4 makes it walk
// in place forever) and a blob's size (it never refuses one that runs past the
// message). This walk checks both, and everything it needs to get to them, at
// every depth; the library checks the rest as it parses.
class LayoutCheck {
 public:
  std::string why;

  bool element(const char* p, std::size_t size) {
    if (size == 0 || size % 4 != 0) return fail("element size is not a positive multiple of 4");
    return p[0] == '#' ? bundle(p, size) : message(p, size);
  }

 private:
  bool fail(const char* reason) {
    why = reason;
    return false;
  }

  bool bundle(const char* p, std::size_t size) {
    static const char kHeader[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0'};
    if (size < 16 || std::char_traits<char>::compare(p, kHeader, 8) != 0) return fail("bad bundle header");
    std::size_t at = 16;  // header and time tag
    while (at < size) {
      if (size - at < 4) return fail("bundle element size cut off");
      const uint32_t n = bigEndian32(p + at);
      if (n > uint32_t(std::numeric_limits<int32_t>::max())) return fail("negative bundle element size");
      if (n % 4 != 0) return fail("bundle element size is not a multiple of 4");
      if (n > size - at - 4) return fail("bundle element runs past its bundle");
      if (!element(p + at + 4, n)) return false;
      at += 4 + n;
    }
    return true;
  }

  bool message(const char* p, std::size_t size) {
    const char* end = p + size;
    const char* tags = pastString(p, end);
    if (!tags) return fail("unterminated address");
    if (tags == end || *tags != ',') return true;  // no type tags: the library decides
    const char* arg = pastString(tags, end);
    if (!arg) return fail("unterminated type tags");
    for (const char* t = tags + 1; *t; ++t) {
      switch (*t) {
        case 'i': case 'f': case 'c': case 'r': case 'm':
          if (end - arg < 4) return fail("arguments run past the message");
          arg += 4;
          break;
        case 'h': case 't': case 'd':
          if (end - arg < 8) return fail("arguments run past the message");
          arg += 8;
          break;
        case 's': case 'S':
          arg = pastString(arg, end);
          if (!arg) return fail("unterminated string argument");
          break;
        case 'b': {
          if (end - arg < 4) return fail("blob size cut off");
          const uint64_t n = bigEndian32(arg);
          const uint64_t room = uint64_t(end - arg) - 4;
          if (n > room) return fail("blob runs past the message");
          arg += 4 + ((n + 3) & ~uint64_t(3));  // room is a multiple of 4, so this stays inside
          break;
        }
        case 'T': case 'F': case 'N': case 'I': case '[': case ']':
          break;
        default:
          return fail("unknown type tag");
      }
    }
    return true;
  }
};

// Collects the messages the library hands out, bundles taken apart by the
// library's own walk.
class Collector : public osc::OscPacketListener {
 public:
  explicit Collector(ofxOscDatagram& out) : out_(out) {}

 protected:
  void ProcessMessage(const osc::ReceivedMessage& m, const IpEndpointName&) override {
    ofxOscMessage msg;
    msg.setAddress(m.AddressPattern());
    for (auto it = m.ArgumentsBegin(); it != m.ArgumentsEnd(); ++it) {
      switch (it->TypeTag()) {
        case osc::INT32_TYPE_TAG: msg.addIntArg(it->AsInt32Unchecked()); break;
        case osc::INT64_TYPE_TAG: msg.addInt64Arg(it->AsInt64Unchecked()); break;
        case osc::FLOAT_TYPE_TAG: msg.addFloatArg(it->AsFloatUnchecked()); break;
        case osc::STRING_TYPE_TAG: msg.addStringArg(it->AsStringUnchecked()); break;
        default:
          out_.leftOut.push_back(std::string("ofxOscReceiver: argument of type '") + it->TypeTag() + "' in " +
                                 msg.getAddress() + " left out");
      }
    }
    out_.messages.push_back(std::move(msg));
  }

 private:
  ofxOscDatagram& out_;
};

}  // namespace

ofxOscDatagram ofxOscParseDatagram(const char* data, std::size_t size) {
  ofxOscDatagram out;
  LayoutCheck check;
  if (size > std::size_t(osc::OSC_BUNDLE_ELEMENT_SIZE_MAX)) {
    out.error = "datagram too long";
  } else if (!check.element(data, size)) {
    out.error = check.why;
  } else {
    try {
      Collector collector(out);
      collector.ProcessPacket(data, static_cast<int>(size), IpEndpointName());
    } catch (const std::exception& e) {
      out.error = e.what();
      if (out.error.empty()) out.error = "malformed packet";
    } catch (...) {
      out.error = "malformed packet";
    }
  }
  if (!out.ok()) {
    out.messages.clear();
    out.leftOut.clear();
  }
  return out;
}

std::size_t ofxOscEncodeBundle(const ofxOscMessage& message, char* buffer, std::size_t capacity, std::string* error) {
  try {
    osc::OutboundPacketStream p(buffer, capacity);
    p << osc::BeginBundleImmediate << osc::BeginMessage(message.getAddress().c_str());
    for (const ofxOscMessage::Arg& arg : message.getArgs()) {
      if (const auto* i = std::get_if<int32_t>(&arg)) p << osc::int32(*i);
      else if (const auto* h = std::get_if<int64_t>(&arg)) p << osc::int64(*h);
      else if (const auto* f = std::get_if<float>(&arg)) p << *f;
      else p << std::get<std::string>(arg).c_str();
    }
    p << osc::EndMessage << osc::EndBundle;
    return p.Size();
  } catch (const osc::OutOfBufferMemoryException&) {
    if (error) *error = "message does not fit in " + std::to_string(capacity) + " bytes";
  } catch (const std::exception& e) {
    if (error) *error = e.what();
  }
  return 0;
}
