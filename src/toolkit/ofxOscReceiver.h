#pragma once
#include <atomic>
#include <chrono>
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

// What a receiver has dropped since it last said so: one line at most every
// second, with the count since the last line and the last reason.
class ofxOscDropReport {
 public:
  using Clock = std::chrono::steady_clock;

  // Counts n things dropped for the reason. Returns the line to log now, or
  // "" when the last line is less than a second old.
  std::string dropped(uint64_t n, std::string reason, Clock::time_point now);
  // The line for drops not yet told, once the last line is a second old (at
  // once with atOnce, as the receiver stops); "" when there is nothing to tell
  // or it is too soon.
  std::string due(Clock::time_point now, bool atOnce = false);

 private:
  uint64_t untold_ = 0;
  std::string reason_;
  bool told_ = false;
  Clock::time_point last_{};
};

// Listens for OSC on a UDP port (all local addresses) with a thread of its
// own, and queues what arrives until the owner collects it. The thread only
// parses datagrams and appends to the queue under the receiver's mutex.
class ofxOscReceiver {
 public:
  // The queue's bound: the receiver takes datagrams from any host, so what is
  // never collected must not grow without end. Later arrivals are dropped.
  // Malformed and over-long datagrams are dropped whole. Drops are logged at
  // error level (ofxOscDropReport), so they show at the host's log level.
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
  class Timer;

  bool listenOn(int port, std::string* error);
  void stop();
  void listen();  // the thread
  void received(const char* data, std::size_t size, const std::string& host, int port);
  // On the listening thread, or after it has ended.
  void dropped(uint64_t n, std::string reason);
  void log(const std::string& line) const;

  std::unique_ptr<Listener> listener_;
  std::unique_ptr<Timer> timer_;  // tells drops not yet told, on the listening thread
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
  std::atomic<uint64_t> malformed_{0};
  std::atomic<uint64_t> dropped_{0};
  ofxOscDropReport report_;  // the listening thread's
};
