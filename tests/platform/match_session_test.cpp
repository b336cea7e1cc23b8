// Matches over loopback TCP: two sessions meet, texts cross both ways
// unchanged and in order, searches end when cancelled or timed out, and a
// peer that breaks the protocol is dropped without harm.
#include "platform/MatchSession.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackTcp.h"
#include "Watchdog.h"

using namespace std::chrono_literals;
using tavotest::freeTcpPort;
using tavotest::loopback;
using tavotest::RawPeer;
using tavotest::Watchdog;

namespace {

// What a session reported, from its thread.
class Recorder {
 public:
  MatchSession::Events events() {
    MatchSession::Events e;
    e.found = [this](const matchwire::Hello& peer) { add("found " + peer.playerId + " " + peer.alias); };
    e.searchEnded = [this](MatchSession::SearchEnd end, const std::string& why) {
      const char* kind = end == MatchSession::SearchEnd::cancelled  ? "cancelled"
                         : end == MatchSession::SearchEnd::timedOut ? "timed out"
                                                                    : "unusable";
      add(std::string("ended ") + kind + ": " + why);
    };
    e.candidateDropped = [this](const std::string& player, const std::string& why) {
      add("dropped " + player + ": " + why);
    };
    e.messagesWaiting = [this] {
      auto got = session->takeMessages();
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto& m : got) messages_.push_back(std::move(m));
      cv_.notify_all();
    };
    e.failed = [this](const std::string& why) { add("failed: " + why); };
    return e;
  }

  // Waits (a watchdog limit, not a timing check) for an event starting with prefix.
  bool waitEvent(const std::string& prefix, std::chrono::seconds limit = 20s) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, limit, [&] {
      for (const auto& e : events_)
        if (e.rfind(prefix, 0) == 0) return true;
      return false;
    });
  }
  bool waitMessages(std::size_t n, std::chrono::seconds limit = 20s) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return messages_.size() >= n; });
  }
  std::vector<std::string> eventList() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<std::optional<std::string>> messageList() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  std::size_t count(const std::string& prefix) {
    std::size_t n = 0;
    for (const auto& e : eventList()) n += e.rfind(prefix, 0) == 0;
    return n;
  }

  MatchSession* session = nullptr;

 private:
  void add(std::string e) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(e));
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
  std::vector<std::optional<std::string>> messages_;
};

struct Side {
  Recorder rec;
  std::unique_ptr<MatchSession> session;
  Side(const std::string& address, const std::string& player, const std::string& alias, double timeout = 0) {
    session = std::make_unique<MatchSession>(address, timeout, matchwire::Hello{player, alias}, rec.events());
    rec.session = session.get();
  }
};

// A plain client of the session listening at port, once it listens (-1 if it never does).
int connectWhenListening(int port) {
  for (int i = 0; i < 400; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    close(fd);
    std::this_thread::sleep_for(10ms);
  }
  return -1;
}

std::string be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16 & 0xff), char(v >> 8 & 0xff), char(v & 0xff)};
}

TEST(MatchSession, TwoSessionsMeetAndTextsCrossUnchangedAndInOrder) {
  Watchdog dog("two sessions", 120s);
  const std::string address = loopback(freeTcpPort());
  Side a(address, "G:a", "Ann"), b(address, "G:b", "Zoë");
  a.session->start();
  b.session->start();
  ASSERT_TRUE(a.rec.waitEvent("found ")) << testing::PrintToString(a.rec.eventList());
  ASSERT_TRUE(b.rec.waitEvent("found ")) << testing::PrintToString(b.rec.eventList());
  EXPECT_EQ(a.rec.eventList(), std::vector<std::string>{"found G:b Zoë"});
  EXPECT_EQ(b.rec.eventList(), std::vector<std::string>{"found G:a Ann"});
  EXPECT_TRUE(a.session->connected());

  std::vector<std::string> texts = {"", "hello", "ü€😀", std::string("zero\0bytes\0", 11),
                                    std::string(matchwire::kMaxTextBytes, 'k')};
  for (int i = 0; i < 1000; ++i) texts.push_back("burst " + std::to_string(i));
  // The other way each text is marked, staying within the cap.
  auto reply = [](const std::string& t) { return t.size() < matchwire::kMaxTextBytes ? t + "<" : "<" + t.substr(1); };
  std::string why;
  for (const auto& t : texts) {
    ASSERT_TRUE(a.session->send(t, why)) << why;
    ASSERT_TRUE(b.session->send(reply(t), why)) << why;
  }
  ASSERT_TRUE(b.rec.waitMessages(texts.size()));
  ASSERT_TRUE(a.rec.waitMessages(texts.size()));
  const auto atB = b.rec.messageList(), atA = a.rec.messageList();
  ASSERT_EQ(atB.size(), texts.size());
  ASSERT_EQ(atA.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_TRUE(atB[i] && atA[i]) << i;
    EXPECT_EQ(*atB[i], texts[i]) << i;
    EXPECT_EQ(*atA[i], reply(texts[i])) << i;
  }

  // Over the cap: refused at the sender; text that is not UTF-8 arrives as nothing.
  EXPECT_FALSE(a.session->send(std::string(matchwire::kMaxTextBytes + 1, 'x'), why));
  EXPECT_NE(why.find("longer than 65536"), std::string::npos) << why;
  ASSERT_TRUE(a.session->send("\xff\xfe", why));
  ASSERT_TRUE(a.session->send("after", why));
  ASSERT_TRUE(b.rec.waitMessages(texts.size() + 2));
  const auto tail = b.rec.messageList();
  EXPECT_FALSE(tail[texts.size()].has_value());
  EXPECT_EQ(tail[texts.size() + 1], std::optional<std::string>("after"));

  // One side goes: the other's connection fails, and later sends fail.
  a.session.reset();
  ASSERT_TRUE(b.rec.waitEvent("failed: "));
  EXPECT_EQ(b.rec.count("failed: "), 1u);
  EXPECT_FALSE(b.session->send("anyone?", why));
  EXPECT_NE(why.find("closed"), std::string::npos) << why;
}

TEST(MatchSession, SearchesEndWhenCancelledTimedOutOrTheAddressIsUnusable) {
  Watchdog dog("search ends", 60s);
  {
    Side s(loopback(freeTcpPort()), "G:a", "a");
    std::string why;
    EXPECT_FALSE(s.session->send("too early", why));
    EXPECT_NE(why.find("not started"), std::string::npos);
    s.session->start();
    std::this_thread::sleep_for(50ms);  // lets it reach its listening state; not asserted
    s.session->cancel();
    ASSERT_TRUE(s.rec.waitEvent("ended cancelled"));
  }
  {
    Side s(loopback(freeTcpPort()), "G:a", "a", 0.3);
    s.session->start();
    ASSERT_TRUE(s.rec.waitEvent("ended timed out"));
    EXPECT_EQ(s.rec.eventList().size(), 1u);
  }
  for (const char* address : {"", "nohost", "127.0.0.1", "127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:x1",
                              ":47800", "[::1]47800", "a:b:c"}) {
    Side s(address, "G:a", "a");
    s.session->start();
    ASSERT_TRUE(s.rec.waitEvent("ended unusable")) << address;
  }
  // Destroyed while searching: the thread ends and nothing more is reported.
  Side s(loopback(freeTcpPort()), "G:a", "a");
  s.session->start();
  s.session.reset();
  EXPECT_TRUE(s.rec.eventList().empty());
}

TEST(MatchSession, AddressesParse) {
  MatchAddress a;
  std::string why;
  ASSERT_TRUE(parseMatchAddress("127.0.0.1:47800", a, why));
  EXPECT_EQ(a.host, "127.0.0.1");
  EXPECT_EQ(a.port, 47800);
  ASSERT_TRUE(parseMatchAddress("[::1]:9", a, why));
  EXPECT_EQ(a.host, "::1");
  EXPECT_EQ(a.port, 9);
  ASSERT_TRUE(parseMatchAddress("localhost:65535", a, why));
  EXPECT_EQ(a.port, 65535);
}

// Each way a candidate can break the protocol before the match: it is
// dropped (the session hangs up), reported, and the search goes on.
TEST(MatchSession, CandidatesThatBreakTheProtocolAreDroppedAndTheSearchGoesOn) {
  Watchdog dog("bad candidates", 120s);
  RawPeer peer;
  Side s(loopback(peer.port()), "G:s", "Session");
  s.session->start();

  const std::string hello = matchwire::helloFrame("G:raw", "Raw");
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"garbage", "this is not a frame at all, just bytes \x01\x02\x03"},
      {"an oversize length", be32(uint32_t(matchwire::kMaxFrameBytes + 1)) + "x"},
      {"a payload that is not a record", matchwire::frame("\x00\x04" "da")},
      {"data before hello", matchwire::messageFrame("early")},
      {"a hello of another version", matchwire::frame(matchwire::encodeRecord({{"hello", "9"}, {"player", "G:x"}}))},
  };
  for (const auto& [what, bytes] : cases) {
    ASSERT_TRUE(peer.accept()) << what;
    EXPECT_FALSE(peer.readFrame().empty()) << what;  // the session's hello
    peer.send(bytes);
    EXPECT_TRUE(peer.closedByPeer()) << what;
  }
  // A cut frame, then gone.
  ASSERT_TRUE(peer.accept());
  peer.readFrame();
  peer.send(hello.substr(0, hello.size() - 3));
  peer.hangUp();
  // One that says nothing at all is dropped after its time.
  ASSERT_TRUE(peer.accept());
  EXPECT_TRUE(peer.closedByPeer(10s));

  ASSERT_TRUE(peer.accept());
  EXPECT_EQ(s.rec.count("found"), 0u);
  EXPECT_EQ(s.rec.count("dropped"), cases.size() + 2) << testing::PrintToString(s.rec.eventList());

  // A good hello, a record without "data", then a message: only the message arrives.
  peer.readFrame();
  peer.send(hello + matchwire::frame(matchwire::encodeRecord({{"note", "x"}})) + matchwire::messageFrame("hi"));
  ASSERT_TRUE(s.rec.waitEvent("found G:raw Raw"));
  ASSERT_TRUE(s.rec.waitMessages(1));
  // A frame that breaks the protocol after the match closes it; what came
  // before it is still delivered.
  peer.send(matchwire::messageFrame("last") + be32(0xfffffff0u));
  ASSERT_TRUE(s.rec.waitEvent("failed: "));
  EXPECT_EQ(s.rec.messageList(), (std::vector<std::optional<std::string>>{"hi", "last"}));
  EXPECT_TRUE(peer.closedByPeer());
  std::string why;
  EXPECT_FALSE(s.session->send("x", why));
}

TEST(MatchSession, AListeningSessionDropsABadClientAndKeepsListening) {
  Watchdog dog("listening session", 60s);
  const int port = freeTcpPort();
  Side s(loopback(port), "G:s", "S");
  s.session->start();
  const int fd = connectWhenListening(port);
  ASSERT_GE(fd, 0);
  const std::string junk = be32(3) + "abc";  // a frame that is no record
  ::send(fd, junk.data(), junk.size(), MSG_NOSIGNAL);
  ASSERT_TRUE(s.rec.waitEvent("dropped"));
  close(fd);

  Side other(loopback(port), "G:o", "O");
  other.session->start();
  ASSERT_TRUE(s.rec.waitEvent("found G:o O"));
  ASSERT_TRUE(other.rec.waitEvent("found G:s S"));
}

// Connections that say nothing, beside a real peer: the listening session
// handshakes with them side by side, up to kMaxCandidates at once, so the
// real peer meets it at once. A client that sent its hello and hung up while
// it waited to be taken is dropped, never found.
TEST(MatchSession, IdleConnectionsHoldUpNoOneAndAPeerGoneAfterItsHelloIsNeverFound) {
  Watchdog dog("idle connections", 60s);
  const int port = freeTcpPort();
  Side a(loopback(port), "G:a", "A");
  a.session->start();
  // Every place taken: each idle client has had the session's hello.
  std::vector<int> idle;
  for (std::size_t i = 0; i < MatchSession::kMaxCandidates; ++i) {
    idle.push_back(connectWhenListening(port));
    ASSERT_GE(idle.back(), 0);
  }
  const auto until = std::chrono::steady_clock::now() + 20s;
  for (int fd : idle) {
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, int(std::max<long long>(
                                0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                       until - std::chrono::steady_clock::now())
                                       .count()))),
              1)
        << "a connection the session did not handshake with";
  }

  // Waiting to be taken: a hello, then the hang-up behind it.
  const int gone = connectWhenListening(port);
  ASSERT_GE(gone, 0);
  const std::string hello = matchwire::helloFrame("G:gone", "Gone");
  ASSERT_EQ(::send(gone, hello.data(), hello.size(), MSG_NOSIGNAL), ssize_t(hello.size()));
  shutdown(gone, SHUT_WR);
  close(idle.front());  // makes a place
  ASSERT_TRUE(a.rec.waitEvent("dropped G:gone: closed after its hello")) << ::testing::PrintToString(a.rec.eventList());

  Side b(loopback(port), "G:b", "B");
  b.session->start();
  ASSERT_TRUE(a.rec.waitEvent("found ")) << ::testing::PrintToString(a.rec.eventList());
  ASSERT_TRUE(b.rec.waitEvent("found G:a A"));
  EXPECT_EQ(a.rec.count("found "), 1u);
  EXPECT_EQ(a.rec.count("found G:b B"), 1u);
  EXPECT_EQ(b.rec.count("dropped"), 0u);  // met at the first try
  std::string why;
  ASSERT_TRUE(b.session->send("over", why)) << why;
  ASSERT_TRUE(a.rec.waitMessages(1));
  EXPECT_EQ(a.rec.messageList().front(), std::optional<std::string>("over"));
  EXPECT_EQ(a.rec.count("failed"), 0u);
  for (std::size_t i = 1; i < idle.size(); ++i) close(idle[i]);
  close(gone);
}

// A peer that sends faster than the game takes: once the waiting messages
// reach the bound the session stops reading, so the peer's sends block
// instead of the session's memory growing; taking them lets the rest through,
// nothing lost, in order.
TEST(MatchSession, APeerFasterThanTheGameIsHeldBackAndLosesNothing) {
  Watchdog dog("flooding peer", 120s);
  RawPeer peer;
  MatchSession::Events events;  // nobody told: the test takes the messages itself
  MatchSession s(loopback(peer.port()), 0, matchwire::Hello{"G:s", "S"}, events);
  s.start();
  ASSERT_TRUE(peer.accept());
  peer.readFrame();
  peer.send(matchwire::helloFrame("G:raw", "Raw"));

  const std::size_t textBytes = 60000;
  const std::string frame = matchwire::messageFrame(std::string(textBytes, 'x'));
  const std::size_t frames = (std::size_t(96) << 20) / frame.size();  // far over the bound
  std::size_t pushed = 0;
  // The flood, until the peer cannot send for a while (a watchdog-like limit).
  auto flood = [&] {
    for (;;) {
      pollfd p{peer.fd(), POLLOUT, 0};
      if (pushed == frames * frame.size() || poll(&p, 1, 2000) != 1) return;
      const std::size_t at = pushed % frame.size();
      const ssize_t n = ::send(peer.fd(), frame.data() + at, frame.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) pushed += std::size_t(n);
    }
  };

  flood();
  // The bound plus what the two sockets buffer, far below the flood.
  EXPECT_LT(pushed, std::size_t(48) << 20);

  // Taking a few makes room for about as many, no more: the rest still count.
  std::size_t taken = 0;
  bool whole = true, more = false;
  const std::size_t stalled = pushed;
  for (const auto& m : s.takeMessages(20, &more)) {
    whole = whole && m && m->size() == textBytes;
    ++taken;
  }
  EXPECT_EQ(taken, 20u);
  EXPECT_TRUE(more);
  flood();
  EXPECT_LT(pushed - stalled, 20 * frame.size() + (std::size_t(8) << 20));

  // Taking makes room: the rest arrives, every text whole and in order.
  while (taken < frames) {
    for (const auto& m : s.takeMessages()) {
      whole = whole && m && m->size() == textBytes;
      ++taken;
    }
    if (pushed < frames * frame.size()) {
      const std::size_t at = pushed % frame.size();
      const ssize_t n = ::send(peer.fd(), frame.data() + at, frame.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) pushed += std::size_t(n);
    } else {
      std::this_thread::sleep_for(1ms);
    }
  }
  EXPECT_EQ(taken, frames);
  EXPECT_TRUE(whole);
  EXPECT_TRUE(s.connected());
}

}  // namespace
