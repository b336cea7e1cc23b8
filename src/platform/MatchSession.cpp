/*
 * Runs one match search and then that match's connection on a single network thread. threadMain
 * parses and resolves the address. search alternates between connecting and, after a refusal,
 * listening, and advance drives each candidate's hello exchange until one is done. The winning
 * socket passes to connectedLoop together with its decoder, which holds any bytes that followed
 * the hello. send and takeMessages run on other threads and touch only outbox_, inbox_ and
 * inboxBytes_ under mutex_; they wake the thread through the eventfd, as cancel and the destructor
 * also do after setting their flags.
 */
#include "platform/MatchSession.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "toolkit/ofFileUtils.h"

namespace {

constexpr double kRetrySeconds = 0.5;
// Shorter than kRetrySeconds so that, after losing the bind race, this end connects to the
// winner's listener soon.
constexpr double kBindRaceSeconds = 0.05;
constexpr double kHelloSeconds = 3.0;
constexpr double kConnectSeconds = 2.0;
constexpr std::size_t kReadChunk = 64 * 1024;

std::string errnoText(int e) { return std::strerror(e); }

int newSocket(int family) {
  return socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
}

void noDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// A connect to a free local port can pick that same port as its source and connect to itself, and
// then the local and peer addresses are equal. Both structs start zeroed, so bytes past the filled
// length compare equal.
bool connectedToItself(int fd) {
  sockaddr_storage self{}, peer{};
  socklen_t a = sizeof self, b = sizeof peer;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&self), &a) != 0) return false;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &b) != 0) return false;
  return a == b && std::memcmp(&self, &peer, a) == 0;
}

// One connection on its way to a match: our hello going out, the peer's
// coming in, each candidate with its own time-out.
struct Candidate {
  ofFileDescriptor sock;
  std::string hello;  // ours
  std::size_t sent = 0;
  matchwire::FrameDecoder decoder;  // the peer's hello, and whatever came after it
  matchwire::Hello peer;
  bool heard = false;
  // Absolute steady-clock seconds, as now() gives them, after which a candidate that is still
  // waiting is dropped.
  double until = 0;

  Candidate(int fd, std::string helloFrame, double helloUntil)
      : sock(fd), hello(std::move(helloFrame)), until(helloUntil) {
    noDelay(fd);
  }
  // POLLOUT while any of our hello is unsent, and POLLIN until the peer's hello has been decoded.
  short wants() const { return short((sent < hello.size() ? POLLOUT : 0) | (heard ? 0 : POLLIN)); }
  const char* missing() const { return sent < hello.size() ? "no room to send the hello" : "no hello"; }
};

enum class Handshake { waiting, done, dropped };

// Sends what fits of our hello and reads what has come of the peer's; never
// waits. Done once both hellos have crossed and the peer is still there.
Handshake advance(Candidate& c, std::string& why) {
  while (c.sent < c.hello.size()) {
    const ssize_t n = ::send(c.sock.fd, c.hello.data() + c.sent, c.hello.size() - c.sent, MSG_NOSIGNAL);
    if (n > 0) {
      c.sent += std::size_t(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
    why = "could not send the hello: " + errnoText(errno);
    return Handshake::dropped;
  }
  char buf[4096];
  std::string payload;
  while (!c.heard) {
    // The decoder is asked before each recv, so a hello that is already buffered is taken without
    // reading more, and any bytes past it stay in the decoder.
    const auto status = c.decoder.next(payload);
    if (status == matchwire::FrameDecoder::Status::broken) {
      why = "a frame longer than the limit";
      return Handshake::dropped;
    }
    if (status == matchwire::FrameDecoder::Status::frame) {
      matchwire::Record record;
      if (!matchwire::decodeRecord(payload, record)) {
        why = "the hello is not a record";
        return Handshake::dropped;
      }
      if (!matchwire::readHello(record, c.peer, why)) return Handshake::dropped;
      c.heard = true;
      break;
    }
    const ssize_t n = recv(c.sock.fd, buf, sizeof buf, 0);
    if (n > 0) {
      c.decoder.feed(buf, std::size_t(n));
      continue;
    }
    if (n == 0) {
      why = "closed before its hello";
      return Handshake::dropped;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
    why = "could not read the hello: " + errnoText(errno);
    return Handshake::dropped;
  }
  if (c.sent < c.hello.size() || !c.heard) return Handshake::waiting;
  // A peer that gave up after sending its hello (its hang-up waits behind
  // it) is no match.
  pollfd p{c.sock.fd, POLLRDHUP, 0};
  // A zero timeout only samples the socket's state. POLLRDHUP reports the peer's shutdown even
  // while its data is still unread.
  if (poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
    why = "closed after its hello";
    return Handshake::dropped;
  }
  return Handshake::done;
}

}  // namespace

// "[::1]:4000" gives host "::1" and port 4000, and "host:80" splits at its only colon. An
// unbracketed IPv6 address such as "a:b:80" is refused because it has more than one colon.
bool parseMatchAddress(std::string_view text, MatchAddress& out, std::string& why) {
  std::string_view host, port;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      why = "expected [address]:port";
      return false;
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || text.find(':') != colon) {
      why = "expected host:port";
      return false;
    }
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (host.empty()) {
    why = "no host";
    return false;
  }
  unsigned long value = 0;
  // At most five digits keeps value far from overflow before the range check; "99999" reaches that
  // check and fails there. Leading zeros pass, so "00080" is 80.
  if (port.empty() || port.size() > 5) {
    why = "no usable port";
    return false;
  }
  for (char c : port) {
    if (c < '0' || c > '9') {
      why = "no usable port";
      return false;
    }
    value = value * 10 + unsigned(c - '0');
  }
  if (value == 0 || value > 65535) {
    why = "no usable port";
    return false;
  }
  out.host = std::string(host);
  out.port = uint16_t(value);
  return true;
}

MatchSession::MatchSession(std::string address, double timeoutSeconds, matchwire::Hello self, Events events)
    : address_(std::move(address)),
      timeout_(timeoutSeconds),
      self_(std::move(self)),
      events_(std::move(events)) {
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

MatchSession::~MatchSession() {
  // closing_ is set before the wake so the thread sees it when it checks. The eventfd is closed
  // only after the join, so the thread never polls a closed fd.
  closing_ = true;
  wakeThread();
  if (thread_.joinable()) thread_.join();
  if (wakeFd_ >= 0) close(wakeFd_);
}

void MatchSession::start() {
  // A second start does nothing while the thread is joinable. The timeout counts from start, not
  // from construction.
  if (thread_.joinable()) return;
  if (timeout_ > 0) deadline_ = now() + timeout_;
  thread_ = std::thread([this] { threadMain(); });
}

void MatchSession::cancel() {
  // A cancel that comes after connected_ is set does nothing.
  if (connected_.load()) return;
  cancelled_ = true;
  wakeThread();
}

void MatchSession::wakeThread() {
  const uint64_t one = 1;
  if (wakeFd_ >= 0) (void)!write(wakeFd_, &one, sizeof one);
}

bool MatchSession::send(std::string_view text, std::string& why) {
  // The checks run in order: length first, then connection state, then room in the outbox. A text
  // that is too long is therefore refused even before the match starts.
  if (text.size() > matchwire::kMaxTextBytes) {
    why = "the message is longer than " + std::to_string(matchwire::kMaxTextBytes) + " bytes";
    return false;
  }
  if (!connected_.load() || closed_.load()) {
    why = closed_.load() ? "the connection to the other player is closed" : "the match has not started";
    return false;
  }
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (outbox_.size() + text.size() > kMaxQueuedBytes) {
      why = "the other player is not taking messages";
      return false;
    }
    // Only an empty outbox needs a wake. A non-empty outbox means an earlier send already woke the
    // thread, or the thread is already writing.
    wake = outbox_.empty();
    outbox_ += matchwire::messageFrame(text);
  }
  if (wake) wakeThread();
  return true;
}

std::vector<std::optional<std::string>> MatchSession::takeMessages(std::size_t max, bool* more) {
  std::vector<std::optional<std::string>> out;
  bool roomAgain;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The network thread stops reading once inboxBytes_ reaches kMaxQueuedBytes, so a wake is
    // needed only when this take brings the total back under it.
    const bool wasFull = inboxBytes_ >= kMaxQueuedBytes;
    const std::size_t n = std::min(max, inbox_.size());
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      out.push_back(std::move(inbox_.front().text));
      inboxBytes_ -= inbox_.front().bytes;
      inbox_.pop_front();
    }
    roomAgain = wasFull && inboxBytes_ < kMaxQueuedBytes;
    // messagesWaiting fires only when messages arrive in an empty inbox, so a caller that takes
    // fewer than all must come back while more is true.
    if (more) *more = !inbox_.empty();
  }
  if (roomAgain) wakeThread();  // the network thread stopped reading: room again
  return out;
}

double MatchSession::now() const {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Returns ready when fd reports an event, and timedOut once until passes; until <= 0 means no
// limit. It returns woken on a stop or on a poll error. With fd < 0 only the wake fd is polled,
// which is how pause sleeps.
MatchSession::Wait MatchSession::waitFor(int fd, short events, double until) {
  for (;;) {
    if (stopping()) return Wait::woken;
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {fd, events, 0}};
    int timeoutMs = -1;
    if (until > 0) {
      const double left = until - now();
      if (left <= 0) return Wait::timedOut;
      // Rounded up so the wait never ends early: 0.0004 s left becomes 1 ms rather than 0 and a
      // busy loop.
      timeoutMs = int(std::ceil(left * 1000.0));
    }
    const int n = poll(fds, fd >= 0 ? 2 : 1, timeoutMs);
    if (n < 0 && errno != EINTR) return Wait::woken;
    if (n <= 0) continue;
    if (fds[0].revents) {
      uint64_t count;
      (void)!read(wakeFd_, &count, sizeof count);
      continue;  // a send during the search, or the end: checked at the top
    }
    if (fd >= 0 && fds[1].revents) return Wait::ready;
  }
}

bool MatchSession::pause(double seconds) {
  double until = now() + seconds;
  if (deadline_ > 0 && deadline_ < until) until = deadline_;
  return waitFor(-1, 0, until) == Wait::timedOut;
}

// Parsing and name resolution happen on this thread, so start does not block on them. Either one
// failing ends the search with unusableAddress.
void MatchSession::threadMain() {
  MatchAddress addr;
  std::string why;
  if (!parseMatchAddress(address_, addr, why)) {
    if (events_.searchEnded) events_.searchEnded(SearchEnd::unusableAddress, address_ + ": " + why);
    return;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(addr.port);
  const int rc = getaddrinfo(addr.host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0 || !found) {
    if (events_.searchEnded)
      events_.searchEnded(SearchEnd::unusableAddress, address_ + ": " + (rc ? gai_strerror(rc) : "no address"));
    return;
  }
  // The first address only: both ends must meet at the same one.
  SearchEnd end = SearchEnd::cancelled;
  matchwire::Hello peer;
  const int fd = search(found->ai_addr, unsigned(found->ai_addrlen), peer, end, why);
  freeaddrinfo(found);
  if (fd < 0) {
    // The owner going away is no outcome to report.
    if (events_.searchEnded && !closing_.load()) events_.searchEnded(end, why);
    return;
  }
  // connected_ is set before found runs, so send already works inside that event.
  connected_ = true;
  if (events_.found) events_.found(peer);
  connectedLoop(fd);
}

int MatchSession::search(const void* sa, unsigned len, matchwire::Hello& peer, SearchEnd& end, std::string& why) {
  const auto* addr = static_cast<const sockaddr*>(sa);
  // Checked before each attempt and each listening round. A cancel or the destructor wins over the
  // deadline, and each case sets end and why for threadMain.
  auto stop = [&] {
    if (closing_.load() || cancelled_.load()) {
      end = SearchEnd::cancelled;
      why = "cancelled";
      return true;
    }
    if (deadline_ > 0 && now() >= deadline_) {
      end = SearchEnd::timedOut;
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%g", timeout_);
      why = std::string("no other player within ") + seconds + " s";
      return true;
    }
    return false;
  };
  auto dropped = [&](const matchwire::Hello& who, const std::string& reason) {
    if (events_.candidateDropped) events_.candidateDropped(who.playerId, reason);
  };
  // What came after the peer's hello is the connection's first bytes.
  auto found = [&](Candidate& c) {
    peer = c.peer;
    decoder_ = std::move(c.decoder);
    // The released fd is handed on to connectedLoop, together with the decoder's leftover bytes in
    // decoder_.
    return c.sock.release();
  };
  const std::string hello = matchwire::helloFrame(self_.playerId, self_.alias);

  while (!stop()) {
    ofFileDescriptor sock(newSocket(addr->sa_family));
    if (sock.fd < 0) {
      pause(kRetrySeconds);
      continue;
    }
    int err = 0;
    if (connect(sock.fd, addr, len) != 0) {
      err = errno;
      // The socket is non-blocking, so EINPROGRESS is the usual answer. The outcome then comes
      // from SO_ERROR once the socket turns writable, within 2 s and within the deadline.
      if (err == EINPROGRESS) {
        double until = now() + kConnectSeconds;
        if (deadline_ > 0 && deadline_ < until) until = deadline_;
        const Wait w = waitFor(sock.fd, POLLOUT, until);
        if (w != Wait::ready) continue;  // stop() says why, or a retry
        socklen_t elen = sizeof err;
        if (getsockopt(sock.fd, SOL_SOCKET, SO_ERROR, &err, &elen) != 0) err = errno;
      }
    }
    // Connecting to a free port of the ephemeral range can meet itself.
    if (err == 0 && connectedToItself(sock.fd)) err = ECONNREFUSED;
    if (err == 0) {
      // A connecting end handshakes with one candidate at a time. Each is bounded by its own 3 s
      // and by the search deadline.
      Candidate c(sock.release(), hello, now() + kHelloSeconds);
      std::string reason;
      Handshake h;
      while ((h = advance(c, reason)) == Handshake::waiting) {
        if (waitFor(c.sock.fd, c.wants(), deadline_ > 0 ? std::min(c.until, deadline_) : c.until) != Wait::ready) {
          reason = c.missing();
          h = Handshake::dropped;
          break;
        }
      }
      if (h == Handshake::done) return found(c);
      // A stop ends the search without a candidateDropped event.
      if (stopping() || stop()) continue;
      dropped(c.peer, reason);
      pause(kRetrySeconds);
      continue;
    }
    sock.reset();
    // Only a refusal means nobody listens, so only then does this end try to listen. Other errors
    // retry after a pause.
    if (err != ECONNREFUSED) {
      pause(kRetrySeconds);
      continue;
    }

    // Nobody listens there: be the one who does, for one peer.
    ofFileDescriptor listener(newSocket(addr->sa_family));
    int one = 1;
    // Lets bind succeed while earlier connections on this port linger in TIME_WAIT.
    setsockopt(listener.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(listener.fd, addr, len) != 0) {
      // In use: another end won the race, so connect to it. Anything else
      // (an address of another machine): try again later.
      pause(errno == EADDRINUSE ? kBindRaceSeconds : kRetrySeconds);
      continue;
    }
    if (listen(listener.fd, int(kMaxCandidates)) != 0) {
      pause(kRetrySeconds);
      continue;
    }
    // Candidates handshake side by side, so connections that say nothing
    // (a port scanner, a stuck client) hold up no one but themselves.
    std::vector<std::unique_ptr<Candidate>> candidates;
    std::vector<pollfd> fds;
    // Once listening, this end stays a listener until stop(); it does not go back to connecting.
    while (!stop()) {
      const bool room = candidates.size() < kMaxCandidates;
      // fds[0] is the wake fd and fds[2 + i] is candidates[i]. fds[1] is the listener, replaced by
      // -1 while every slot is taken, so new connections wait in the backlog.
      fds.assign({{wakeFd_, POLLIN, 0}, {room ? listener.fd : -1, POLLIN, 0}});
      double until = deadline_;
      for (const auto& c : candidates) {
        fds.push_back({c->sock.fd, c->wants(), 0});
        // until becomes the earliest of the deadline and every candidate's time-out. A deadline of
        // 0 means none, so the first candidate sets it.
        if (until <= 0 || c->until < until) until = c->until;
      }
      // A time already past gives 0 ms, so poll returns at once and the expired candidate is
      // dropped below.
      const int timeoutMs = until > 0 ? int(std::ceil(std::max(0.0, until - now()) * 1000.0)) : -1;
      if (poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) {
        pause(kRetrySeconds);
        continue;
      }
      if (fds[0].revents) {
        uint64_t count;
        (void)!read(wakeFd_, &count, sizeof count);
        continue;  // the end or a cancel: stop() says
      }
      const double t = now();
      // Walked backwards so that erasing candidates[i] leaves the unvisited candidates, and their
      // fds[2 + i], at the same indices.
      for (std::size_t i = candidates.size(); i-- > 0;) {
        Candidate& c = *candidates[i];
        std::string reason;
        Handshake h = fds[2 + i].revents ? advance(c, reason) : Handshake::waiting;
        // advance runs first, so a hello that arrives at the last moment still counts.
        if (h == Handshake::waiting && t >= c.until) {
          reason = c.missing();
          h = Handshake::dropped;
        }
        if (h == Handshake::done) return found(c);
        if (h == Handshake::dropped) {
          dropped(c.peer, reason);
          candidates.erase(candidates.begin() + std::ptrdiff_t(i));
        }
      }
      if (!(fds[1].revents & POLLIN)) continue;
      // Everyone waiting, while there is room: a burst of connections fills no queue.
      while (candidates.size() < kMaxCandidates) {
        // Accepts until accept4 fails, as on an empty backlog, or until every slot is taken.
        const int fd = accept4(listener.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        auto c = std::make_unique<Candidate>(fd, hello, t + kHelloSeconds);
        std::string reason;
        // The peer's hello may have arrived with the connection, so a candidate can be done at
        // once.
        const Handshake h = advance(*c, reason);  // our hello goes at once
        if (h == Handshake::done) return found(*c);
        if (h == Handshake::dropped)
          dropped(c->peer, reason);
        else
          candidates.push_back(std::move(c));
      }
    }
  }
  return -1;
}

void MatchSession::connectedLoop(int fdIn) {
  ofFileDescriptor sock(fdIn);
  std::string why;
  // closed_ is raised before the event, so send refuses from then on, including from inside
  // failed.
  auto fail = [&](const std::string& reason) {
    closed_ = true;
    sock.reset();
    if (events_.failed) events_.failed(reason);
  };
  // Frames that came with the hello are the first messages.
  if (!readFrames(-1, why)) return fail(why);
  for (;;) {
    if (closing_.load()) return;
    // pending also covers a partly written writing_. writing_ and written_ belong to this thread
    // alone, while outbox_ and inboxBytes_ need the lock.
    bool pending, full;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pending = written_ < writing_.size() || !outbox_.empty();
      full = inboxBytes_ >= kMaxQueuedBytes;
    }
    // With the inbox full nothing more is read until takeMessages makes room
    // (it wakes this thread); a hang-up is still read, its rest is bounded.
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {sock.fd, short((full ? 0 : POLLIN) | (pending ? POLLOUT : 0)), 0}};
    const int n = poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("poll failed: " + errnoText(errno));
    }
    if (fds[0].revents) {
      uint64_t count;
      (void)!read(wakeFd_, &count, sizeof count);
      if (closing_.load()) return;
    }
    // POLLHUP and POLLERR are reported even when POLLIN is not requested. With a full inbox, a
    // hang-up therefore still reaches recv, which reads at most kReadChunk more bytes.
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      if (!readFrames(sock.fd, why)) return fail(why);
    }
    // With something pending, the write is tried without waiting for POLLOUT. A full socket
    // returns true, and POLLOUT is requested next round.
    if (pending || (fds[1].revents & POLLOUT)) {
      if (!writePending(sock.fd, why)) return fail(why);
    }
  }
}

// With fd < 0 nothing is read; only the bytes already in decoder_, those that followed the hello,
// are parsed.
bool MatchSession::readFrames(int fd, std::string& why) {
  if (fd >= 0) {
    char buf[kReadChunk];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n == 0) {
      why = "the other player left the match";
      return false;
    }
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
      why = "the connection to the other player was lost: " + errnoText(errno);
      return false;
    }
    decoder_.feed(buf, std::size_t(n));
  }
  std::vector<Received> got;
  std::string payload;
  bool ok = true;
  for (;;) {
    const auto status = decoder_.next(payload);
    if (status == matchwire::FrameDecoder::Status::needMore) break;
    if (status == matchwire::FrameDecoder::Status::broken) {
      why = "the other player sent a frame longer than the limit";
      ok = false;
      break;
    }
    matchwire::Record record;
    if (!matchwire::decodeRecord(payload, record)) {
      why = "the other player sent a frame that is not a record";
      ok = false;
      break;
    }
    std::string* data = nullptr;
    for (auto& [key, value] : record)
      if (key == "data") data = &value;
    // A record without "data" is skipped and counts nothing against the inbox; when "data" is
    // repeated, the last one is used.
    if (!data) continue;
    if (data->size() > matchwire::kMaxTextBytes) {
      why = "the other player sent a message longer than the limit";
      ok = false;
      break;
    }
    // Payload plus 4 bytes, so a 10-byte payload counts 14 against kMaxQueuedBytes.
    const std::size_t bytes = 4 + payload.size();
    // A text that is not UTF-8 keeps its place and its byte count but is delivered as nullopt.
    if (matchwire::isUtf8(*data))
      got.push_back({std::move(*data), bytes});
    else
      got.push_back({std::nullopt, bytes});
  }
  // What arrived before a break is still delivered, in order.
  if (!got.empty()) {
    bool wasEmpty;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      wasEmpty = inbox_.empty();
      for (auto& m : got) {
        inboxBytes_ += m.bytes;
        inbox_.push_back(std::move(m));
      }
    }
    // Called outside the lock, so the event can call takeMessages directly.
    if (wasEmpty && events_.messagesWaiting) events_.messagesWaiting();
  }
  return ok;
}

bool MatchSession::writePending(int fd, std::string& why) {
  for (;;) {
    // Once writing_ is used up, it swaps with outbox_ under the lock. send then keeps appending to
    // a fresh outbox while this thread writes without holding the lock.
    if (written_ == writing_.size()) {
      writing_.clear();
      written_ = 0;
      std::lock_guard<std::mutex> lock(mutex_);
      if (outbox_.empty()) return true;
      writing_.swap(outbox_);
    }
    const ssize_t n = ::send(fd, writing_.data() + written_, writing_.size() - written_, MSG_NOSIGNAL);
    if (n > 0) {
      written_ += std::size_t(n);
      continue;
    }
    // A full socket leaves written_ where it is, and the rest goes out on a later call.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
    why = "the connection to the other player was lost: " + errnoText(errno);
    return false;
  }
}
