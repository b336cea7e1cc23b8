/*
 * The constructor binds and listens, then an acceptor thread starts one thread per connection;
 * each thread reads one request, counts and stores it under its path, and replies from the route
 * table. The maps, the stopping flag and the thread list share one mutex. One condition variable
 * wakes both held replies and waitForRequests whenever a request arrives, a route is released or
 * the server stops. The destructor sets stopping and wakes everyone, shuts the listener to end
 * accept, and joins the acceptor before the connection threads.
 */
#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace tavotest {

namespace {

int bindLoopback(int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;  // the kernel picks a free one
  socklen_t len = sizeof addr;
  // getsockname after bind reads back the port the kernel picked for port 0.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    throw std::runtime_error("bind on 127.0.0.1 failed");
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

void sendAll(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += std::size_t(n);
  }
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() {
  listenFd_ = bindLoopback(&port_);
  if (listen(listenFd_, 64) != 0) {
    close(listenFd_);
    throw std::runtime_error("listen failed");
  }
  acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  shutdown(listenFd_, SHUT_RDWR);  // wakes accept
  // After the acceptor has joined, connections_ can no longer grow, so the swap below takes every
  // connection thread.
  acceptor_.join();
  close(listenFd_);
  std::vector<std::thread> connections;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
}

std::string LoopbackHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackHttpServer::route(const std::string& path, int status, const std::string& body, int holdUntil) {
  std::lock_guard<std::mutex> lock(mutex_);
  routes_[path] = Route{status, body, holdUntil, false};
}

void LoopbackHttpServer::release(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path].released = true;
  }
  changed_.notify_all();
}

int LoopbackHttpServer::requests(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = arrived_.find(path);
  return it == arrived_.end() ? 0 : it->second;
}

std::vector<std::string> LoopbackHttpServer::received(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = received_.find(path);
  return it == received_.end() ? std::vector<std::string>{} : it->second;
}

bool LoopbackHttpServer::waitForRequests(const std::string& path, int n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    auto it = arrived_.find(path);
    return it != arrived_.end() && it->second >= n;
  });
}

void LoopbackHttpServer::acceptLoop() {
  for (;;) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;  // shut down
    // Holding the lock for both the stopping check and the push means the destructor's swap never
    // misses a thread started here.
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      close(fd);
      return;
    }
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void LoopbackHttpServer::serve(int fd) {
  std::string request;
  char buf[4096];
  // Reads until the blank line that ends the headers, up to 64 KiB.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    request.append(buf, std::size_t(n));
  }
  // A body as long as Content-Length says.
  const std::size_t headEnd = request.find("\r\n\r\n");
  if (headEnd != std::string::npos) {
    std::size_t length = 0;
    std::string head = request.substr(0, headEnd);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t at = head.find("\r\ncontent-length:");
    // 17 is the length of "\r\ncontent-length:". Lowercasing the copy lets any case match, and a
    // missing header means no body.
    if (at != std::string::npos) length = std::strtoul(head.c_str() + at + 17, nullptr, 10);
    // Example: with headEnd 100 and Content-Length 20, reading goes on until 124 bytes arrive or
    // the peer stops sending.
    while (request.size() < headEnd + 4 + length) {
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, std::size_t(n));
    }
  }
  // "GET /path HTTP/1.1"
  std::string path;
  const std::size_t sp1 = request.find(' ');
  const std::size_t sp2 = sp1 == std::string::npos ? sp1 : request.find(' ', sp1 + 1);
  // Takes the target between the first two spaces, such as "/a.txt" from "GET /a.txt HTTP/1.1"; a
  // line without two spaces leaves path empty.
  if (sp2 != std::string::npos) path = request.substr(sp1 + 1, sp2 - sp1 - 1);

  Route route;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    ++arrived_[path];
    received_[path].push_back(request);
    changed_.notify_all();
    // Example with holdUntil 3: the first two requests wait here, and the third arrival notifies
    // and lets all three through.
    changed_.wait(lock, [&] {
      auto it = routes_.find(path);
      if (stopping_ || it == routes_.end()) return true;
      return it->second.released || it->second.holdUntil <= 0 || arrived_[path] >= it->second.holdUntil;
    });
    auto it = routes_.find(path);
    if (it != routes_.end()) route = it->second;
  }
  char head[256];
  std::snprintf(head, sizeof head,
                "HTTP/1.1 %d %s\r\nContent-Type: text/plain\r\nContent-Length: %zu\r\nConnection: close\r\n\r\n",
                route.status, reason(route.status), route.body.size());
  sendAll(fd, head + route.body);
  shutdown(fd, SHUT_WR);
  // Half-closing and then draining until the client closes means the socket isn't closed with
  // unread client bytes still queued.
  while (recv(fd, buf, sizeof buf, 0) > 0) {
  }
  close(fd);
}

int closedLoopbackPort() {
  int port = 0;
  // The port was free when bound, and after close nothing listens on it.
  close(bindLoopback(&port));
  return port;
}

}  // namespace tavotest
