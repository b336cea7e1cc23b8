#pragma once
// A small HTTP/1.1 server for tests, on 127.0.0.1 at a port the kernel picks:
// canned replies per path, each connection served on its own thread, and
// replies that can be held back until enough requests have arrived. No
// process, no fixed port, nothing beyond loopback.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavotest {

class LoopbackHttpServer {
 public:
  LoopbackHttpServer();
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port><path>"
  std::string url(const std::string& path) const;

  // A request for path (any method) gets status and body. With holdUntil > 0 every reply for the
  // path waits until that many requests for it have arrived, or release().
  // A path without a route gets 404.
  void route(const std::string& path, int status, const std::string& body, int holdUntil = 0);
  void release(const std::string& path);
  // Requests for path that have arrived so far; waitForRequests blocks until
  // there are n of them (true) or the timeout passes (false).
  int requests(const std::string& path) const;
  bool waitForRequests(const std::string& path, int n,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  // The requests for path so far, each whole: request line, headers, body.
  std::vector<std::string> received(const std::string& path) const;

 private:
  struct Route {
    int status = 404;
    std::string body = "not found";
    int holdUntil = 0;
    bool released = false;
  };

  void acceptLoop();
  void serve(int fd);

  int listenFd_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::string, Route> routes_;
  std::map<std::string, int> arrived_;
  std::map<std::string, std::vector<std::string>> received_;
  bool stopping_ = false;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

// A port on 127.0.0.1 that nothing listens on (bound once, then closed).
int closedLoopbackPort();

}  // namespace tavotest
