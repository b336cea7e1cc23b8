#pragma once
// Plain TCP on loopback for the match tests: a free port, and a listener that
// stands in for the other end and speaks whatever bytes a test gives it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/MatchWire.h"

namespace tavotest {

// A loopback port nobody uses now.
inline int freeTcpPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

inline std::string loopback(int port) { return "127.0.0.1:" + std::to_string(port); }

// A plain TCP listener on loopback standing in for the other end.
class RawPeer {
 public:
  RawPeer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 4);
    socklen_t len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~RawPeer() {
    if (conn_ >= 0) close(conn_);
    close(listener_);
  }
  int port() const { return port_; }
  int fd() const { return conn_; }
  // The next connection, or false after the limit.
  bool accept(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    if (conn_ >= 0) close(conn_);
    conn_ = -1;
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, int(limit.count())) != 1) return false;
    conn_ = ::accept(listener_, nullptr, nullptr);
    return conn_ >= 0;
  }
  void send(const std::string& bytes) { ::send(conn_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  void hangUp() {
    close(conn_);
    conn_ = -1;
  }
  // Reads one frame's payload (the session's hello).
  std::string readFrame() {
    matchwire::FrameDecoder d;
    std::string payload;
    char buf[4096];
    while (d.next(payload) != matchwire::FrameDecoder::Status::frame) {
      pollfd p{conn_, POLLIN, 0};
      if (poll(&p, 1, 20000) != 1) return "";
      const ssize_t n = recv(conn_, buf, sizeof buf, 0);
      if (n <= 0) return "";
      d.feed(buf, std::size_t(n));
    }
    return payload;
  }
  // True when the session closed the connection (within the limit).
  bool closedByPeer(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    char buf[4096];
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{conn_, POLLIN, 0};
      if (poll(&p, 1, 100) == 1) {
        const ssize_t n = recv(conn_, buf, sizeof buf, 0);
        if (n <= 0) return true;
      }
    }
    return false;
  }

 private:
  int listener_ = -1;
  int conn_ = -1;
  int port_ = 0;
};

}  // namespace tavotest
