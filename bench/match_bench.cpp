// Two-player matches on loopback: 1 KiB texts one way between two matched
// objects, from sendData in a Lua loop to the other's data callback (bursts
// of 100, the main-thread queue drained as the run loop would until all have
// arrived); the same between two sessions from C++ alone shows what the
// script layer and the queue add.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "BenchSupport.h"
#include "platform/Documents.h"
#include "platform/MatchSession.h"
#include "platform/PlayerService.h"
#include "script/MainThread.h"
#include "script/MainThreadQueue.h"
#include "script/ScriptBinding.h"
#include "services/tavoGK.h"
#include "services/tavoGKMatch.h"
#include "toolkit/ofLog.h"

namespace {

// Each timed iteration sends this many texts and waits for all of them, so items processed are
// iterations times kBurst.
constexpr int kBurst = 100;

// Binds a loopback TCP socket to port 0 so the kernel picks a free port, reads that port back with
// getsockname, then closes the socket and returns it; a failed bind or lookup aborts the run.
int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    std::abort();
  close(fd);
  return ntohs(a.sin_port);
}

std::string loopbackAddress() { return "127.0.0.1:" + std::to_string(freePort()); }

// Runs "return expr" and takes Lua truthiness of the result, so only nil and false count as false;
// a Lua error aborts.
bool isTrue(lua_State* L, const char* expr) {
  const std::string code = std::string("return ") + expr;
  if (luaL_dostring(L, code.c_str()) != 0) std::abort();
  const bool v = lua_toboolean(L, -1);
  lua_pop(L, 1);
  return v;
}

// Drains as frames do until the expression holds (aborts after a minute).
void drainUntil(lua_State* L, const char* expr) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!isTrue(L, expr)) {
    // Each pass runs the callbacks that session threads queued for the main thread, as one frame
    // of the run loop would.
    MainThreadQueue::instance().drain(L);
    if (std::chrono::steady_clock::now() > until) std::abort();
  }
}

void BM_MatchMessagesFromLua(benchmark::State& state) {
  ofSetLogLevel(OF_LOG_ERROR);
  const std::string docs = (std::filesystem::temp_directory_path() / "tavo-match-bench").string();
  // The documents directory is emptied first so every run signs in from the same empty state.
  std::filesystem::remove_all(docs);
  setDocumentsDirectory(docs);
  // The match sessions read this address; the third argument overwrites any value already set.
  setenv("TAVO_MATCH_ADDRESS", loopbackAddress().c_str(), 1);
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  rememberMainThread(L);
  ScriptBinding<tavoGK>::Register(L);
  ScriptBinding<tavoGKMatch>::Register(L);
  bench::Quiet quiet(1);  // sendData prints each text
  bench::Quiet quietLog(2);
  if (luaL_dostring(L, R"(
    gk = tavoGK() gk:connect(function() signed = true end)
  )") != 0)
    std::abort();
  // Matches are created only after sign-in has finished, that is once the connect callback has set
  // the global signed.
  drainUntil(L, "signed");
  if (luaL_dostring(L, R"(
    a, b = tavoGKMatch(), tavoGKMatch()
    started, got = 0, 0
    a:createMatch(function(ok) if ok then started = started + 1 end end)
    b:createMatch(function(ok) if ok then started = started + 1 end end)
    b:setDataCallback(function(t) got = got + 1 end)
    text = string.rep("m", 1024)
    function burst(n) for i = 1, n do a:sendData(text) end end
  )") != 0)
    std::abort();
  // Both createMatch callbacks must report success before any text is sent.
  drainUntil(L, "started == 2");

  long sent = 0;
  // sent is a running total, so each iteration waits until got, also cumulative, reaches it; this
  // inner loop has no deadline, unlike drainUntil.
  for (auto _ : state) {
    lua_getfield(L, LUA_GLOBALSINDEX, "burst");
    lua_pushinteger(L, kBurst);
    lua_call(L, 1, 0);
    sent += kBurst;
    for (;;) {
      MainThreadQueue::instance().drain(L);
      lua_getfield(L, LUA_GLOBALSINDEX, "got");
      const long got = long(lua_tointeger(L, -1));
      lua_pop(L, 1);
      if (got >= sent) break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
  lua_close(L);
  // Once the state is closed, queued work is discarded and the player service reset so the next
  // benchmark starts fresh.
  MainThreadQueue::instance().discard();
  PlayerService::instance().resetForTesting();
  std::filesystem::remove_all(docs);
  unsetenv("TAVO_MATCH_ADDRESS");
}
BENCHMARK(BM_MatchMessagesFromLua)->UseRealTime();

void BM_MatchMessagesCpp(benchmark::State& state) {
  const std::string address = loopbackAddress();
  std::atomic<long> got{0};
  std::atomic<int> found{0};
  MatchSession* receiver = nullptr;
  MatchSession::Events quietEvents;
  quietEvents.found = [&](const matchwire::Hello&) { ++found; };
  MatchSession::Events receiving = quietEvents;
  // The callback reads receiver, which is set only after b is built, so both sessions must be
  // started after that assignment.
  receiving.messagesWaiting = [&] { got += long(receiver->takeMessages().size()); };
  MatchSession a(address, 0, {"G:a", "a"}, quietEvents);
  MatchSession b(address, 0, {"G:b", "b"}, receiving);
  receiver = &b;
  a.start();
  b.start();
  while (found.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string text(1024, 'm');
  std::string why;
  long sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBurst; ++i)
      if (!a.send(text, why)) std::abort();
    sent += kBurst;
    while (got.load() < sent) std::this_thread::yield();
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
}
BENCHMARK(BM_MatchMessagesCpp)->UseRealTime();

}  // namespace
