#pragma once
// OSC by hand for the tests: datagram bytes built field by field, a plain
// loopback UDP socket, and polling with a watchdog.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/ofxOscMessage.h"
#include "toolkit/ofxOscReceiver.h"

namespace osctest {

// OSC fields, big-endian; a string gets its zero byte and padding to 4.
std::string str4(const std::string& s);
std::string i32(int32_t v);
std::string i64(int64_t v);
std::string f32(float v);
std::string f64(double v);
// A message: address, type tags without the leading comma, argument bytes.
std::string message(const std::string& address, const std::string& tags, const std::string& args = "");
// A bundle of elements, each given its size prefix.
std::string bundle(const std::vector<std::string>& elements, uint64_t timeTag = 1);

// A UDP socket bound to 127.0.0.1 on a port the system chooses.
class PlainSocket {
 public:
  PlainSocket();
  ~PlainSocket();
  PlainSocket(const PlainSocket&) = delete;
  PlainSocket& operator=(const PlainSocket&) = delete;

  void sendTo(int port, const std::string& bytes);
  // One datagram, or "" when none comes within the limit.
  std::string receive(std::chrono::milliseconds limit = std::chrono::seconds(10));
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Whether a plain socket can bind the port on all addresses now.
bool portIsFree(int port);
// A port that is free now, for a process that can only be told a number
// (another process may take it first: callers say so and try again).
int freePort();

// Polls until the condition holds; false when the limit passes first. A
// watchdog against hangs, not a timing assertion.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(20));

// Takes n messages as they arrive (fewer when the limit passes first).
std::vector<ofxOscMessage> collect(ofxOscReceiver& receiver, std::size_t n,
                                   std::chrono::milliseconds limit = std::chrono::seconds(20));

// Address, type names and values as one line, for comparisons that print well.
std::string describe(const ofxOscMessage& m);

// A receiver's drop lines in captured standard error: how many, the sum of
// their counts, and the last one's reason.
struct DropLines {
  std::size_t lines = 0;
  uint64_t count = 0;
  std::string lastReason;
};
DropLines dropLines(const std::string& text);

}  // namespace osctest
