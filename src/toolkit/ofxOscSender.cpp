/*
 * Sends OSC messages over a connected UDP socket that setup builds. Setup checks the port range,
 * resolves the host to one IPv4 address itself, and only then makes the socket. sendMessage
 * encodes the message as one bundle into a stack buffer and sends it as a single datagram. Every
 * failure goes through failed, which logs, fills the optional error string and returns false. A
 * failed setup leaves socket_ empty, so later sends fail with "no destination".
 */
#include "toolkit/ofxOscSender.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <oscpack/ip/UdpSocket.h>
#include <sys/socket.h>

#include <exception>

#include "toolkit/ofLog.h"
#include "toolkit/ofxOscDatagram.h"

namespace {
// Returns false so that callers can return its result directly; error may be null, and then the
// reason is only logged.
bool failed(std::string* error, const std::string& why) {
  ofLogError("ofxOscSender: " + why);
  if (error) *error = why;
  return false;
}

// The host's first IPv4 address in host byte order. The library's own lookup
// turns a name it cannot resolve into 0.0.0.0, which reaches this machine.
bool resolveIPv4(const std::string& host, unsigned long* address, std::string* why) {
  // AF_INET keeps the lookup to IPv4, which is why the first result's ai_addr can be read as a
  // sockaddr_in below.
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0 || !found) {
    *why = "could not resolve host '" + host + "': " + (rc ? gai_strerror(rc) : "no address");
    return false;
  }
  *address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(found);
  // The library reads this one value as "any address", which it sends to as 0.0.0.0.
  if (*address == IpEndpointName::ANY_ADDRESS) {
    *why = "cannot send to the broadcast address of host '" + host + "'";
    return false;
  }
  return true;
}
}  // namespace

ofxOscSender::ofxOscSender() = default;
ofxOscSender::~ofxOscSender() = default;

bool ofxOscSender::setup(const std::string& host, int port, std::string* error) {
  // Dropping the old socket first means that any failure below leaves no destination, and
  // hasDestination reports false.
  socket_.reset();
  if (port < 1 || port > 65535) return failed(error, "port " + std::to_string(port) + " is outside 1 to 65535");
  unsigned long address = 0;
  std::string why;
  if (!resolveIPv4(host, &address, &why)) return failed(error, why);
  try {
    socket_ = std::make_unique<UdpTransmitSocket>(IpEndpointName(address, port));
  } catch (const std::exception& e) {
    std::string what = e.what();
    while (!what.empty() && what.back() == '\n') what.pop_back();
    return failed(error, "could not connect to " + host + ":" + std::to_string(port) + ": " + what);
  }
  return true;
}

bool ofxOscSender::sendMessage(const ofxOscMessage& message, std::string* error) {
  if (!socket_) return failed(error, "no destination: setup has not succeeded");
  char buffer[kOscSendBufferSize];
  std::string why;
  const std::size_t size = ofxOscEncodeBundle(message, buffer, sizeof buffer, &why);
  // A size of 0 from the encoder is its failure signal, with the reason in why; nothing has been
  // sent then.
  if (size == 0) return failed(error, why);
  socket_->Send(buffer, size);
  return true;
}
