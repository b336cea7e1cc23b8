// A frame of an empty game while the other player floods it with 1-byte
// messages as fast as loopback TCP carries them, against the same game with
// a quiet peer: the run loop's own pacing (60 frames a second) and the work
// of each frame.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "BenchSupport.h"
#include "app/ClassLists.h"
#include "platform/Documents.h"
#include "platform/MatchWire.h"
#include "platform/PlayerService.h"
#include "script/LuaLock.h"
#include "script/MainThreadQueue.h"
#include "script/ofxTavo.h"
#include "toolkit/ofMain.h"

namespace {

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "BM_FrameWhilePeerFloods: %s\n", why.c_str());
  std::abort();
}

class HostApp : public ofBaseApp {
 public:
  ofxTavo host;
  void setup() override {
    setupScriptHost(host);
    registerAppClasses(host.L);  // the player classes, as the application registers them
  }
};

// The other player: listens on loopback, answers the game's hello, then
// sends 1-byte messages until stopped (flood) or nothing (quiet).
class Peer {
 public:
  explicit Peer(bool flood) : flood_(flood) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      fail("no loopback listener");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~Peer() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  int port() const { return port_; }
  long long sent() const { return sent_.load(); }

 private:
  void run() {
    const int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) fail("no connection from the game");
    const std::string hello = matchwire::helloFrame("G:peer", "Peer");
    ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
    std::string burst;
    const std::string one = matchwire::messageFrame("x");
    while (burst.size() < 64 * 1024) burst += one;
    const auto perBurst = static_cast<long long>(burst.size() / one.size());
    while (!stop_) {
      pollfd p{fd, short(flood_ ? POLLOUT : 0), 0};
      if (poll(&p, 1, 20) != 1) continue;
      // Whole bursts only, so every message stays whole.
      std::size_t off = 0;
      while (off < burst.size() && !stop_) {
        const ssize_t n = ::send(fd, burst.data() + off, burst.size() - off, MSG_NOSIGNAL);
        if (n <= 0) break;
        off += std::size_t(n);
      }
      if (off == burst.size()) sent_ += perBurst;
    }
    close(fd);
  }

  bool flood_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<long long> sent_{0};
  std::thread thread_;
};

// Arg 0: a quiet peer, 1: a flooding one.
void BM_FrameWhilePeerFloods(benchmark::State& state) {
  auto& window = bench::window();
  static const std::string docs = [] {
    char dir[] = "/tmp/tavo-bench-docs-XXXXXX";  // left for the system to clear
    return std::string(mkdtemp(dir) ? dir : "/tmp");
  }();
  setDocumentsDirectory(docs);
  ofSetDataPathRoot(TAVO_EXAMPLE_DATA);  // the shaders
  ofEvents().clearAll();
  Peer peer(state.range(0) == 1);
  setenv("TAVO_MATCH_ADDRESS", ("127.0.0.1:" + std::to_string(peer.port())).c_str(), 1);
  HostApp app;
  {
    bench::Quiet quiet;
    window.initialiseApp(&app);
  }
  auto value = [&](const char* expr) {
    const std::string err = app.host.executeString(std::string("RESULT = ") + expr);
    if (!err.empty()) fail(err);
    Poco::FastMutex::ScopedLock lock(*luaStateLockInstance());
    lua_getfield(app.host.L, LUA_GLOBALSINDEX, "RESULT");
    const double v = lua_tonumber(app.host.L, -1);
    lua_pop(app.host.L, 1);
    return v;
  };
  const std::string err = app.host.executeString(
      "got, started = 0, 0 gk = tavoGK() gk:connect(function() "
      "m = tavoGKMatch() m:setDataCallback(function(t) got = got + 1 end) "
      "m:createMatch(function(ok) if ok then started = 1 end end) end)");
  if (!err.empty()) fail(err);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (value("started") != 1) {
    window.runFrame();
    if (std::chrono::steady_clock::now() > until) fail("no match within 20 s");
  }
  // The flood reaches its steady state: the session's bound full.
  for (int i = 0; i < 60; ++i) window.runFrame();
  bench::Quiet quietOut(1);  // the matchmaker's lines are done; the game prints nothing more

  const double got0 = value("got");
  const auto start = std::chrono::steady_clock::now();
  double workMs = 0;
  for (auto _ : state) {
    const uint64_t frameStart = SDL_GetTicks64();
    const auto t0 = std::chrono::steady_clock::now();
    window.runFrame();
    glFinish();
    workMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // The run loop's pacing: what is left of the frame's 1/60 s is slept.
    const uint64_t spent = SDL_GetTicks64() - frameStart;
    if (spent < 16) SDL_Delay(Uint32(16 - spent));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["fps"] = double(state.iterations()) / seconds;
  state.counters["work_ms"] = workMs / double(state.iterations());
  state.counters["delivered_per_s"] = (value("got") - got0) / seconds;

  app.host.executeString("m = nil gk = nil collectgarbage() collectgarbage()");
  window.exitApp();
  ofEvents().clearAll();
  lua_close(app.host.L);
  MainThreadQueue::instance().discard();
  PlayerService::instance().resetForTesting();
  unsetenv("TAVO_MATCH_ADDRESS");
}
BENCHMARK(BM_FrameWhilePeerFloods)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(300);

}  // namespace
