/*
 * Builds OSC datagrams by hand and exchanges them over loopback UDP in tests. Numbers and strings
 * become big-endian or zero-padded fields, which message and bundle join into the wire layout.
 * PlainSocket sends those bytes to a receiver's port and reads replies with a poll timeout.
 * waitUntil is the polling loop that collect uses to pull messages from an ofxOscReceiver, and
 * describe and dropLines turn messages and captured standard error into text that tests can
 * compare.
 */
#include "OscTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace osctest {

namespace {
// Writes the low `bytes` bytes of v, most significant first, filling from the end: v = 0x0102 with
// bytes = 4 gives 00 00 01 02.
std::string bigEndian(uint64_t v, int bytes) {
  std::string out(static_cast<std::size_t>(bytes), '\0');
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) out[static_cast<std::size_t>(i)] = static_cast<char>(v & 0xff);
  return out;
}
}  // namespace

// At least one zero byte is always added, then the string is padded to a multiple of 4: "abc"
// takes 4 bytes and "abcd" takes 8.
std::string str4(const std::string& s) {
  std::string out = s;
  out.push_back('\0');
  while (out.size() % 4) out.push_back('\0');
  return out;
}

// Negative values pass through the unsigned cast with their two's-complement bits unchanged, so -1
// gives four 0xff bytes.
std::string i32(int32_t v) { return bigEndian(static_cast<uint32_t>(v), 4); }
std::string i64(int64_t v) { return bigEndian(static_cast<uint64_t>(v), 8); }
// The float's bit pattern is copied rather than its value converted, so the exact IEEE bits reach
// the wire.
std::string f32(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return bigEndian(bits, 4);
}
std::string f64(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  return bigEndian(bits, 8);
}

std::string message(const std::string& address, const std::string& tags, const std::string& args) {
  // The type tag string is the tags after a comma, padded like any other string.
  return str4(address) + str4("," + tags) + args;
}

std::string bundle(const std::vector<std::string>& elements, uint64_t timeTag) {
  // Each element is preceded by its byte length as a 32-bit big-endian integer.
  std::string out = str4("#bundle") + bigEndian(timeTag, 8);
  for (const auto& e : elements) out += i32(static_cast<int32_t>(e.size())) + e;
  return out;
}

PlainSocket::PlainSocket() {
  // The zeroed address has port 0, so bind lets the system pick a port, and getsockname reads back
  // which one it chose.
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("no loopback socket");
  port_ = ntohs(addr.sin_port);
}

PlainSocket::~PlainSocket() { close(fd_); }

void PlainSocket::sendTo(int port, const std::string& bytes) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(port));
  sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

std::string PlainSocket::receive(std::chrono::milliseconds limit) {
  pollfd p{fd_, POLLIN, 0};
  // A timeout or an error gives "", the same text an empty datagram would give.
  if (poll(&p, 1, static_cast<int>(limit.count())) != 1) return "";
  // 65536 bytes holds the largest UDP payload, so no datagram is cut short.
  std::string buf(65536, '\0');
  const ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
  buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return buf;
}

bool portIsFree(int port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // Only the bind's success is kept; the socket closes at once, so the answer holds only for that
  // moment.
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

int freePort() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t len = sizeof addr;
  // The port stays 0 when the bind or the lookup fails.
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tried before the deadline, so one that already holds returns true even with a
  // zero limit.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

std::vector<ofxOscMessage> collect(ofxOscReceiver& receiver, std::size_t n, std::chrono::milliseconds limit) {
  std::vector<ofxOscMessage> got;
  waitUntil(
      [&] {
        ofxOscMessage m;
        while (got.size() < n && receiver.getNextMessage(&m)) got.push_back(std::move(m));
        return got.size() >= n;
      },
      limit);
  return got;
}

std::string describe(const ofxOscMessage& m) {
  std::string out = m.getAddress();
  for (const auto& a : m.getArgs()) {
    char text[64];
    // Floats print with %a in hex, so comparisons see their exact bits rather than rounded
    // decimals.
    if (const auto* i = std::get_if<int32_t>(&a)) std::snprintf(text, sizeof text, " i:%d", *i);
    else if (const auto* h = std::get_if<int64_t>(&a)) std::snprintf(text, sizeof text, " h:%lld", static_cast<long long>(*h));
    else if (const auto* f = std::get_if<float>(&a)) std::snprintf(text, sizeof text, " f:%a", static_cast<double>(*f));
    else std::snprintf(text, sizeof text, " s:%zu:", std::get<std::string>(a).size());
    out += text;
    if (const auto* s = std::get_if<std::string>(&a)) out += s->size() <= 32 ? *s : s->substr(0, 32) + "...";
  }
  return out;
}

DropLines dropLines(const std::string& text) {
  const std::string head = "[ error ] ofxOscReceiver on port ";
  const std::string middle = " dropped since the last report; last reason: ";
  DropLines out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, head.size(), head) != 0) continue;
    // The first ": " after the head ends the port; stoull reads the digits up to the middle text,
    // so "...port 9000: 3 dropped since the last report; last reason: bad tag" adds 3 to the count
    // and sets the reason to "bad tag".
    const auto count = line.find(": ", head.size());
    const auto reason = line.find(middle);
    if (count == std::string::npos || reason == std::string::npos || reason < count) continue;
    ++out.lines;
    out.count += std::stoull(line.substr(count + 2, reason - count - 2));
    out.lastReason = line.substr(reason + middle.size());
  }
  return out;
}

}  // namespace osctest
