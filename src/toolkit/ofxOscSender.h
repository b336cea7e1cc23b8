#pragma once
#include <memory>
#include <string>

#include "toolkit/ofxOscMessage.h"

class UdpTransmitSocket;

// Sends OSC messages to one host and port over a connected UDP socket, each
// message as one bundle in one datagram.
class ofxOscSender {
 public:
  ofxOscSender();
  virtual ~ofxOscSender();
  ofxOscSender(const ofxOscSender&) = delete;
  ofxOscSender& operator=(const ofxOscSender&) = delete;

  // Closes any earlier socket, then resolves the host (a name or a dotted
  // IPv4 address, once, now) and connects to it. A host that does not resolve
  // and a port outside 1 to 65535 fail: false, the reason in error (also
  // logged), and no destination.
  bool setup(const std::string& host, int port, std::string* error = nullptr);
  bool hasDestination() const { return socket_ != nullptr; }

  // False with the reason (also logged) when there is no destination or the
  // message does not fit one bundle; nothing is sent then.
  bool sendMessage(const ofxOscMessage& message, std::string* error = nullptr);

 private:
  std::unique_ptr<UdpTransmitSocket> socket_;
};
