/*
 * Listens for OSC datagrams on a UDP port in a background thread, parses each one, and queues its
 * messages for another thread to collect. Drops from malformed or over-long datagrams and from a
 * full queue are counted and told in rate-limited log lines. listenOn binds the socket and
 * attaches the listener and the periodic timer to the library's multiplexer. It then starts the
 * thread that runs the multiplexer. stop breaks that loop, joins, tells the remaining drops and
 * detaches. The queue is shared under mutex_, and the thread's end is signalled through endMutex_
 * and endCv_.
 */
#include "toolkit/ofxOscReceiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <oscpack/ip/PacketListener.h>
#include <oscpack/ip/TimerListener.h>
#include <oscpack/ip/UdpSocket.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

#include "toolkit/ofLog.h"
#include "toolkit/ofxOscDatagram.h"

namespace {
// How often the listening thread looks for drops to tell.
constexpr int kReportCheckMs = 250;

// Logs and stores the reason, returning false so callers can return its result directly.
bool failed(std::string* error, const std::string& why) {
  ofLogError("ofxOscReceiver: " + why);
  if (error) *error = why;
  return false;
}

// Strips trailing newlines from exception text so the reason sits inside one log line; a null text
// gives an empty string.
std::string trimmed(const char* what) {
  std::string s = what ? what : "";
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// The port the system chose for a socket bound to port 0. The library does
// not show its descriptor, so the socket sends one byte to a loopback socket
// of ours, which reads the source port. 0 when that fails.
int chosenPort(UdpSocket& socket) {
  const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return 0;
  int port = 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    // Sends one byte from the library's socket to the probe's loopback port; the source port the
    // probe sees is the one the system bound.
    socket.SendTo(IpEndpointName(127, 0, 0, 1, ntohs(addr.sin_port)), "?", 1);
    pollfd p{probe, POLLIN, 0};
    char byte;
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    // Waits up to two seconds; a timeout or failed read leaves port at 0.
    if (poll(&p, 1, 2000) == 1 &&
        recvfrom(probe, &byte, 1, 0, reinterpret_cast<sockaddr*>(&from), &fromLen) == 1)
      port = ntohs(from.sin_port);
  }
  close(probe);
  return port;
}
}  // namespace

// Adds to the untold count but keeps only the newest reason, and returns a line only when one is
// due.
std::string ofxOscDropReport::dropped(uint64_t n, std::string reason, Clock::time_point now) {
  untold_ += n;
  reason_ = std::move(reason);
  return due(now);
}

std::string ofxOscDropReport::due(Clock::time_point now, bool atOnce) {
  // After the first line, lines come at most once a second unless atOnce is set. For example,
  // drops at 0 s, 0.3 s and 0.6 s give a line at 0 s. The timer's first check at or after 1 s then
  // tells "2 dropped".
  if (untold_ == 0 || (!atOnce && told_ && now - last_ < std::chrono::seconds(1))) return "";
  std::string line = std::to_string(untold_) + " dropped since the last report; last reason: " + reason_;
  untold_ = 0;
  told_ = true;
  last_ = now;
  return line;
}

// Tells the drops the last line left untold, from the listening thread.
class ofxOscReceiver::Timer : public TimerListener {
 public:
  explicit Timer(ofxOscReceiver& owner) : owner_(owner) {}
  // Runs on the listening thread every kReportCheckMs, so report_ is touched there and by stop
  // only after the join.
  void TimerExpired() override {
    try {
      owner_.log(owner_.report_.due(ofxOscDropReport::Clock::now()));
    } catch (...) {
      // Out of memory, at worst: the count stays for the next line.
    }
  }

 private:
  ofxOscReceiver& owner_;
};

// Hands each datagram the library reads to its receiver; throws nothing.
class ofxOscReceiver::Listener : public PacketListener {
 public:
  explicit Listener(ofxOscReceiver& owner) : owner_(owner) {}
  void ProcessPacket(const char* data, int size, const IpEndpointName& from) override {
    try {
      char host[IpEndpointName::ADDRESS_STRING_LENGTH];
      from.AddressAsString(host);
      // A negative size from the library is passed on as 0.
      owner_.received(data, size > 0 ? std::size_t(size) : 0, host, from.port);
    } catch (...) {
      // Out of memory, at worst: this datagram is lost, the listening goes on.
    }
  }

 private:
  ofxOscReceiver& owner_;
};

// The listener and timer live as long as the receiver, so each listenOn can attach the same
// objects again.
ofxOscReceiver::ofxOscReceiver() : listener_(std::make_unique<Listener>(*this)), timer_(std::make_unique<Timer>(*this)) {}

// stop joins the thread before any member goes away, since the thread uses this object.
ofxOscReceiver::~ofxOscReceiver() { stop(); }

bool ofxOscReceiver::setup(int port, std::string* error) {
  if (port >= 1 && port <= 65535) return listenOn(port, error);
  // The library would cut the port to 16 bits, or read -1 as any port.
  stop();
  return failed(error, "port " + std::to_string(port) + " is outside 1 to 65535");
}

bool ofxOscReceiver::setupAnyPort(std::string* error) { return listenOn(0, error); }

bool ofxOscReceiver::listenOn(int port, std::string* error) {
  // Any previous listening is stopped first, so calling setup again moves to a new port.
  stop();
  auto fail = [&](const std::string& why) { return failed(error, why); };

  std::unique_ptr<UdpSocket> socket;
  std::unique_ptr<SocketReceiveMultiplexer> mux;
  int bound = port;
  // Cleared so that a nonzero errno in the catch comes from these calls.
  errno = 0;
  try {
    socket = std::make_unique<UdpSocket>();
    socket->Bind(IpEndpointName(IpEndpointName::ANY_ADDRESS, port));
    // With port 0 the system picks one; learning it lets port_ and the log lines show the real
    // port.
    if (port == 0 && (bound = chosenPort(*socket)) == 0) return fail("could not learn the port the system chose");
    mux = std::make_unique<SocketReceiveMultiplexer>();
    mux->AttachSocketListener(socket.get(), listener_.get());
    mux->AttachPeriodicTimerListener(kReportCheckMs, timer_.get());
  } catch (const std::exception& e) {
    const int err = errno;
    std::string why = "could not listen on port " + std::to_string(port) + ": " + trimmed(e.what());
    if (err) why += std::string(" (") + std::strerror(err) + ")";
    return fail(why);
  }

  // Members change only after every step has succeeded; on failure the locals free the socket and
  // the receiver stays stopped.
  socket_ = std::move(socket);
  mux_ = std::move(mux);
  port_ = bound;
  // Reset before the thread starts, because stop waits on ended_ and the thread reads stopping_.
  stopping_ = false;
  ended_ = false;
  try {
    thread_ = std::thread(&ofxOscReceiver::listen, this);
  } catch (const std::exception& e) {
    // Undoes the attachments before the multiplexer and socket are destroyed, in the same order
    // stop uses.
    mux_->DetachPeriodicTimerListener(timer_.get());
    mux_->DetachSocketListener(socket_.get(), listener_.get());
    mux_.reset();
    socket_.reset();
    port_ = 0;
    return fail("could not start the listening thread: " + trimmed(e.what()));
  }
  return true;
}

void ofxOscReceiver::listen() {
  try {
    mux_->Run();
  } catch (const std::exception& e) {
    // Errors that end the loop during a deliberate stop are not logged.
    if (!stopping_) ofLogError("ofxOscReceiver: listening on port " + std::to_string(port_) + " ended: " + trimmed(e.what()));
  } catch (...) {
    if (!stopping_) ofLogError("ofxOscReceiver: listening on port " + std::to_string(port_) + " ended");
  }
  // ended_ is set under the mutex so stop's wait cannot miss the notification.
  std::lock_guard<std::mutex> guard(endMutex_);
  ended_ = true;
  endCv_.notify_all();
}

void ofxOscReceiver::stop() {
  // With no running thread there is nothing to do, which also makes a second call, or the
  // destructor after stop, harmless.
  if (!thread_.joinable()) return;
  stopping_ = true;
  // A break that comes before the library's loop has started is forgotten
  // when the loop starts, so it is repeated until the thread has ended.
  std::chrono::microseconds step(100);
  {
    std::unique_lock<std::mutex> lock(endMutex_);
    while (!ended_) {
      mux_->AsynchronousBreak();
      endCv_.wait_for(lock, step, [this] { return ended_; });
      // Waits back off by doubling from 100 microseconds up to 20 milliseconds: 100, 200, 400 and
      // so on to 12800, then 20000.
      step = std::min(step * 2, std::chrono::microseconds(20000));
    }
  }
  thread_.join();
  // Tells any remaining drops at once, even within a second of the last line.
  log(report_.due(ofxOscDropReport::Clock::now(), true));
  mux_->DetachPeriodicTimerListener(timer_.get());
  mux_->DetachSocketListener(socket_.get(), listener_.get());
  mux_.reset();
  socket_.reset();
  port_ = 0;
}

void ofxOscReceiver::received(const char* data, std::size_t size, const std::string& host, int port) {
  const std::string from = host + ":" + std::to_string(port);
  // The library cuts a longer datagram to its buffer, and no OSC packet has that size.
  if (size >= kOscReceiveBufferSize) {
    ++malformed_;
    dropped(1, "over-long datagram from " + from + ": " + std::to_string(kOscReceiveBufferSize) +
                   " bytes or more, the receive buffer's size");
    return;
  }
  // Parsing is all or nothing: a refused datagram queues no message.
  ofxOscDatagram d = ofxOscParseDatagram(data, size);
  if (!d.ok()) {
    ++malformed_;
    dropped(1, "malformed datagram of " + std::to_string(size) + " bytes from " + from + ": " + d.error);
    return;
  }
  // Lines about left-out arguments go to stdout rather than the error log.
  for (const std::string& line : d.leftOut) std::printf("%s\n", line.c_str());
  if (!d.leftOut.empty()) std::fflush(stdout);

  std::size_t lost = 0;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (ofxOscMessage& m : d.messages) {
      // Past the cap, messages are counted as lost instead of queued, so the queue stays bounded
      // when nothing collects it.
      if (queue_.size() >= kMaxQueued) {
        ++lost;
        continue;
      }
      // Each queued message is stamped with the datagram's sender.
      m.setRemoteEndpoint(host, port);
      queue_.push_back(std::move(m));
    }
  }
  if (lost) {
    // dropped_ counts messages lost to the full queue, while malformed_ counts whole refused
    // datagrams.
    dropped_ += lost;
    dropped(lost, "queue full at " + std::to_string(kMaxQueued) + " messages not collected");
  }
}

void ofxOscReceiver::dropped(uint64_t n, std::string reason) {
  log(report_.dropped(n, std::move(reason), ofxOscDropReport::Clock::now()));
}

// Empty lines, which due() returns when nothing is to be told, are skipped.
void ofxOscReceiver::log(const std::string& line) const {
  if (!line.empty()) ofLogError("ofxOscReceiver on port " + std::to_string(port_) + ": " + line);
}

bool ofxOscReceiver::hasWaitingMessages() {
  std::lock_guard<std::mutex> guard(mutex_);
  return !queue_.empty();
}

std::size_t ofxOscReceiver::getWaitingCount() {
  std::lock_guard<std::mutex> guard(mutex_);
  return queue_.size();
}

bool ofxOscReceiver::getNextMessage(ofxOscMessage* message) {
  std::lock_guard<std::mutex> guard(mutex_);
  // An empty queue returns false and leaves *message as it was; otherwise the oldest message is
  // moved out.
  if (queue_.empty()) return false;
  *message = std::move(queue_.front());
  queue_.pop_front();
  return true;
}
