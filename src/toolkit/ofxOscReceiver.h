#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "toolkit/ofxOscMessage.h"

class UdpSocket;
class SocketReceiveMultiplexer;

// Listens for OSC on a UDP port (all local addresses) with a thread of its
// own, and queues what arrives until the owner collects it. The thread only
// parses datagrams and appends to the queue under the receiver's mutex.
class ofxOscReceiver {
 public:
  // The queue's bound: the receiver takes datagrams from any host, so what is
  // never collected must not grow without end. Later arrivals are dropped.
  static constexpr std::size_t kMaxQueued = 10000;

  ofxOscReceiver();
  virtual ~ofxOscReceiver();  // stops listening and waits for the thread
  ofxOscReceiver(const ofxOscReceiver&) = delete;
  ofxOscReceiver& operator=(const ofxOscReceiver&) = delete;

  // Stops any earlier listening (its port is free afterwards; queued messages
  // stay), then listens on the port. On failure (a port outside 1 to 65535,
  // one already in use): false, the reason in error (also logged), and not
  // listening.
  bool setup(int port, std::string* error = nullptr);
  // The same on a free port the system chooses (getPort tells which): for
  // tests and benchmarks that run side by side.
  bool setupAnyPort(std::string* error = nullptr);
  bool isListening() const { return thread_.joinable(); }
  int getPort() const { return port_; }  // 0 when not listening

  bool hasWaitingMessages();
  std::size_t getWaitingCount();
  // Moves the oldest queued message into *message (replacing all it held);
  // false, and *message untouched, when the queue is empty.
  bool getNextMessage(ofxOscMessage* message);

  // Datagrams refused as malformed, and messages dropped at the bound.
  uint64_t getMalformedCount() const { return malformed_.load(); }
  uint64_t getDroppedCount() const { return dropped_.load(); }

 private:
  class Listener;
  friend class Listener;

  bool listenOn(int port, std::string* error);
  void stop();
  void listen();  // the thread
  void received(const char* data, std::size_t size, const std::string& host, int port);

  std::unique_ptr<Listener> listener_;
  std::unique_ptr<UdpSocket> socket_;
  std::unique_ptr<SocketReceiveMultiplexer> mux_;
  std::thread thread_;
  int port_ = 0;

  std::atomic<bool> stopping_{false};
  std::mutex endMutex_;
  std::condition_variable endCv_;
  bool ended_ = false;  // under endMutex_

  std::mutex mutex_;
  std::deque<ofxOscMessage> queue_;  // under mutex_
  bool full_ = false;                // under mutex_: warned about this overflow already
  std::atomic<uint64_t> malformed_{0};
  std::atomic<uint64_t> dropped_{0};
};
