// OSC on loopback through the script API: messages of an address and three
// arguments sent from a Lua loop, and end to end (a burst of 100 sent, then
// drained with getNextMessage until all have arrived). The same end to end
// from C++ alone shows what the script layer adds.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <lua.hpp>

#include <chrono>
#include <cstdlib>
#include <string>

#include "services/tavoOsc.h"
#include "services/tavoOscMessage.h"
#include "services/tavoOscReceiver.h"
#include "toolkit/ofLog.h"

namespace {

constexpr int kBurst = 100;

// A state with the OSC classes, a receiver `r` on a port the system chose, a
// sender `s` aimed at `port` (the receiver's when 0), and the message `m`.
lua_State* newState(int port = 0) {
  ofSetLogLevel(OF_LOG_ERROR);
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  ScriptBinding<tavoOsc>::Register(L);
  ScriptBinding<tavoOscMessage>::Register(L);
  ScriptBinding<tavoOscReceiver>::Register(L);
  auto* receiver = new tavoOscReceiver(L);
  if (!receiver->setupAnyPort()) std::abort();
  ScriptBinding<tavoOscReceiver>::push(L, receiver, true);
  lua_setfield(L, LUA_GLOBALSINDEX, "r");
  const std::string setup = "s = tavoOsc() assert(s:setup('127.0.0.1', " +
                            std::to_string(port ? port : receiver->getPort()) +
                            ")) m = tavoOscMessage() m:setAddress('/bench/xyz') "
                            "m:addIntArg(42) m:addFloatArg(0.5) m:addStringArg('hello') in_m = tavoOscMessage()";
  if (luaL_dostring(L, setup.c_str()) != 0) std::abort();
  return L;
}

void runChunk(benchmark::State& state, lua_State* L, const char* code, int messagesPerRun) {
  if (luaL_loadstring(L, code) != 0) std::abort();
  const int fn = lua_gettop(L);
  for (auto _ : state) {
    lua_pushvalue(L, fn);
    if (lua_pcall(L, 0, 0, 0) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * messagesPerRun);
  lua_close(L);
}

// To a plain socket nobody reads: the kernel drops what overflows its buffer,
// so this is the sending side alone.
void BM_OscSendFromLua(benchmark::State& state) {
  const int sink = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(sink, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(sink, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    std::abort();
  runChunk(state, newState(ntohs(addr.sin_port)), "for i = 1, 1000 do s:sendMessage(m) end", 1000);
  close(sink);
}
BENCHMARK(BM_OscSendFromLua);

void BM_OscEndToEndFromLua(benchmark::State& state) {
  runChunk(state, newState(), R"(
    for i = 1, 100 do s:sendMessage(m) end
    local got, spins, deadline = 0, 0, os.clock() + 10
    while got < 100 do
      if r:getNextMessage(in_m) then
        got = got + 1
      else
        spins = spins + 1
        if spins % 10000 == 0 and os.clock() > deadline then error("messages lost") end
      end
    end
  )",
           kBurst);
}
BENCHMARK(BM_OscEndToEndFromLua)->UseRealTime();

void BM_OscEndToEndCpp(benchmark::State& state) {
  ofSetLogLevel(OF_LOG_ERROR);
  ofxOscReceiver receiver;
  if (!receiver.setupAnyPort()) std::abort();
  ofxOscSender sender;
  if (!sender.setup("127.0.0.1", receiver.getPort())) std::abort();
  ofxOscMessage m, in;
  m.setAddress("/bench/xyz");
  m.addIntArg(42);
  m.addFloatArg(0.5f);
  m.addStringArg("hello");
  for (auto _ : state) {
    for (int i = 0; i < kBurst; ++i) sender.sendMessage(m);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int got = 0; got < kBurst;) {
      if (receiver.getNextMessage(&in)) ++got;
      else if (std::chrono::steady_clock::now() > deadline) {
        state.SkipWithError("messages lost");
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
}
BENCHMARK(BM_OscEndToEndCpp)->UseRealTime();

}  // namespace
