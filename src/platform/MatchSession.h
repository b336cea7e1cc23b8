#pragma once
// One search for a two-player match over TCP, and then the match's
// connection, on a network thread of its own.
//
// Search, until a peer is found, the search is cancelled, or the timeout
// passes: connect to the address; when the connection is refused, listen
// there for one peer instead (an address that is not this machine's cannot be
// bound, and a lost race for the port connects again); any other failure
// retries every 0.5 s. Each end sends a hello (matchwire) as soon as it is
// connected and expects the other's within 3 s; a candidate whose hello is
// missing or bad, or that hangs up right behind its hello, is dropped and the
// search goes on. A listening end handshakes with its candidates side by
// side, each on its own 3 s. The peer is found once both hellos have crossed
// with the connection still up; then the listening socket and the other
// candidates are closed: a match has exactly one peer.
//
// Connection: messages each way as frames; a frame over the cap, a payload
// that is not a record, or a text over the cap breaks the protocol and closes
// the connection, as does the peer going away (failed). A record without
// "data" carries nothing. Sends are queued and written by the network thread,
// so the caller never waits for the peer. Received messages wait for
// takeMessages, which may take them a few at a time; while kMaxQueuedBytes of
// them wait, the network thread stops reading, so a peer that sends faster
// than the game takes is held back by TCP instead of filling memory.
//
// Events run on the network thread, never after the destructor has returned.
// The destructor ends a search or closes the connection and joins the thread;
// the end it causes is not reported.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/MatchWire.h"

struct MatchAddress {
  std::string host;
  uint16_t port = 0;
};
// "host:port" or "[ipv6]:port"; false with the reason when unusable.
bool parseMatchAddress(std::string_view text, MatchAddress& out, std::string& why);

class MatchSession {
 public:
  enum class SearchEnd { cancelled, timedOut, unusableAddress };

  struct Events {
    std::function<void(const matchwire::Hello& peer)> found;
    std::function<void(SearchEnd end, const std::string& why)> searchEnded;
    // A candidate dropped during the search (its player id when it said one).
    std::function<void(const std::string& player, const std::string& why)> candidateDropped;
    // Messages arrived while none were waiting: take them with takeMessages.
    // It comes again only once a take has left none waiting.
    std::function<void()> messagesWaiting;
    // The connection closed after the match was found: lost, or the protocol broken.
    std::function<void(const std::string& why)> failed;
  };

  static constexpr std::size_t kMaxQueuedBytes = 16u << 20;
  // Connections a listening search handshakes with at once; more wait to be accepted.
  static constexpr std::size_t kMaxCandidates = 16;

  // timeoutSeconds <= 0: search until found or cancelled.
  MatchSession(std::string address, double timeoutSeconds, matchwire::Hello self, Events events);
  ~MatchSession();
  MatchSession(const MatchSession&) = delete;
  MatchSession& operator=(const MatchSession&) = delete;

  void start();
  // Ends a search still going with SearchEnd::cancelled; nothing once found.
  void cancel();
  // Queues the text for the peer. False with the reason when there is no open
  // connection, the text is over kMaxTextBytes, or kMaxQueuedBytes wait already.
  bool send(std::string_view text, std::string& why);
  // The texts received so far, oldest first, at most max of them; nullopt for
  // a text that is not UTF-8. The rest keep waiting, in order, and still
  // count against kMaxQueuedBytes. more: whether any still wait.
  std::vector<std::optional<std::string>> takeMessages(std::size_t max = SIZE_MAX, bool* more = nullptr);

  const std::string& address() const { return address_; }
  bool connected() const { return connected_.load(); }

 private:
  enum class Wait { ready, timedOut, woken };
  void threadMain();
  // Wakes the network thread from its poll (any thread).
  void wakeThread();
  int search(const void* sockaddr, unsigned addrlen, matchwire::Hello& peer, SearchEnd& end, std::string& why);
  void connectedLoop(int fd);
  bool readFrames(int fd, std::string& why);
  bool writePending(int fd, std::string& why);
  Wait waitFor(int fd, short events, double untilSeconds);
  bool pause(double seconds);  // false when woken by a cancel or the end
  double now() const;
  bool stopping() const { return closing_.load() || cancelled_.load(); }

  const std::string address_;
  const double timeout_;
  const matchwire::Hello self_;
  const Events events_;
  double deadline_ = 0;  // 0: none
  int wakeFd_ = -1;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> closing_{false};
  std::atomic<bool> connected_{false};
  std::atomic<bool> closed_{false};
  matchwire::FrameDecoder decoder_;

  struct Received {
    std::optional<std::string> text;
    std::size_t bytes;  // its frame, as it came on the wire
  };
  std::mutex mutex_;  // guards outbox_, inbox_ and inboxBytes_
  std::string outbox_;
  std::deque<Received> inbox_;
  std::size_t inboxBytes_ = 0;  // the waiting messages' frames

  std::string writing_;  // network thread: frames being written
  std::size_t written_ = 0;
  std::thread thread_;
};
