// Cost of the binding template's hot paths: a script method call (closure call,
// type check, dispatch) and a repeated push of an object that has a live box.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdlib>

#include "script/ScriptBinding.h"

namespace {

struct BenchProbe {
  static const char className[];
  static const ScriptBinding<BenchProbe>::MemberEntry methods[];
  explicit BenchProbe(lua_State*) {}
  int add(lua_State* L) {
    lua_pushnumber(L, lua_tonumber(L, 2) + lua_tonumber(L, 3));
    return 1;
  }
};
const char BenchProbe::className[] = "BenchProbe";
const ScriptBinding<BenchProbe>::MemberEntry BenchProbe::methods[] = {{"add", &BenchProbe::add}, {nullptr, nullptr}};

// The same work as a plain C function, for comparison.
int plainAdd(lua_State* L) {
  lua_pushnumber(L, lua_tonumber(L, 1) + lua_tonumber(L, 2));
  return 1;
}

constexpr int kCallsPerRun = 10000;

lua_State* newState() {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  ScriptBinding<BenchProbe>::Register(L);
  lua_register(L, "plainAdd", plainAdd);
  return L;
}

// Leaves a function on the stack that makes n calls of the given form.
void loadLoop(lua_State* L, const char* code) {
  if (luaL_loadstring(L, code) != 0 || lua_pcall(L, 0, 1, 0) != 0) std::abort();
}

void runLoop(benchmark::State& state, const char* code) {
  lua_State* L = newState();
  loadLoop(L, code);
  const int fn = lua_gettop(L);
  for (auto _ : state) {
    lua_pushvalue(L, fn);
    lua_pushinteger(L, kCallsPerRun);
    if (lua_pcall(L, 1, 1, 0) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    benchmark::DoNotOptimize(lua_tonumber(L, -1));
    lua_pop(L, 1);
  }
  state.SetItemsProcessed(state.iterations() * kCallsPerRun);
  state.counters["ns_per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * kCallsPerRun,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  lua_close(L);
}

void BM_MethodCall(benchmark::State& state) {
  runLoop(state,
          "local o = BenchProbe() "
          "return function(n) local s = 0 for i = 1, n do s = s + o:add(i, 2) end return s end");
}
BENCHMARK(BM_MethodCall);

void BM_PlainCFunctionCall(benchmark::State& state) {
  runLoop(state,
          "local add = plainAdd "
          "return function(n) local s = 0 for i = 1, n do s = s + add(i, 2) end return s end");
}
BENCHMARK(BM_PlainCFunctionCall);

void BM_PushLiveObject(benchmark::State& state) {
  lua_State* L = newState();
  BenchProbe obj(L);
  ScriptBinding<BenchProbe>::push(L, &obj, false);
  const int keep = luaL_ref(L, LUA_REGISTRYINDEX);  // the box stays alive
  for (auto _ : state) {
    benchmark::DoNotOptimize(ScriptBinding<BenchProbe>::push(L, &obj, false));
    lua_pop(L, 1);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["ns_per_push"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  luaL_unref(L, LUA_REGISTRYINDEX, keep);
  lua_close(L);
}
BENCHMARK(BM_PushLiveObject);

}  // namespace
