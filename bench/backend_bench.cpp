// The backend: single-object saves, and a find and a count over 100,000
// stored objects, through the service thread as scripts use it; in a SQLite
// file and on a throwaway PostgreSQL server over loopback TCP with the
// server's durable defaults (fsync on).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "PgServer.h"
#include "platform/BackendService.h"
#include "platform/PostgresBackendStore.h"
#include "script/MainThreadQueue.h"

namespace {

// A folder for the benchmark's stores, removed at exit.
const std::string& benchDir() {
  static const std::string* dir = [] {
    auto* path = new std::string((std::filesystem::temp_directory_path() / "tavo-bench-XXXXXX").string());
    if (!mkdtemp(path->data())) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(benchDir(), ec);
    });
    return path;
  }();
  return *dir;
}

void fillFiveKeys(BackendObject& o, int i) {
  o.set("level", FValue::number(i % 100));
  o.set("score", FValue::number((i * 7919) % 100003));
  o.set("name", FValue::string("player " + std::to_string(i)));
  o.set("round", FValue::number(i / 100));
  o.set("won", FValue::boolean(i % 3 == 0));
}

// The durable server's connection text over loopback TCP, for a database
// made for the benchmarks.
std::string serverText(const std::string& db) {
  tavotest::PgServer& server = tavotest::PgServer::durable();
  const int port = server.listenOnLoopback();
  return "host=127.0.0.1 port=" + std::to_string(port) + " dbname=" + db + " user=" +
         tavotest::PgServer::kGameRole + " password=" + tavotest::PgServer::kGamePassword + " sslmode=disable";
}

// The shared service on the file (server empty) or the server.
BackendService& sharedOn(const std::string& file, const std::string& server) {
  setenv("TAVO_BACKEND_DATABASE", file.c_str(), 1);
  if (server.empty())
    unsetenv("TAVO_BACKEND_SERVER");
  else
    setenv("TAVO_BACKEND_SERVER", server.c_str(), 1);
  BackendService& service = BackendService::shared();
  service.reopen();
  return service;
}

// Saves of new objects with five keys each, one transaction each, on the
// calling thread.
void BM_SaveFiveKeys(benchmark::State& state) {
  const std::string path = benchDir() + "/saves.sqlite";
  SqliteBackendStore store(path, 10000);
  int i = 0;
  for (auto _ : state) {
    BackendObject o("Score");
    fillFiveKeys(o, i++);
    if (store.save(o)) state.SkipWithError("save failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SaveFiveKeys)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same on the server: one statement, one round trip, one commit each.
// Argument 1: the connection text asks for commits that return before the
// server's disk has them (synchronous_commit off: a crash of the server, not
// of the game, can lose the last fraction of a second of saves).
void BM_SaveFiveKeysServer(benchmark::State& state) {
  static const std::string text = serverText(tavotest::PgServer::durable().freshDatabase());
  PostgresBackendStore store(text + (state.range(0) ? " options='-c synchronous_commit=off'" : ""), 10000, nullptr);
  int i = 0;
  for (auto _ : state) {
    BackendObject o("Score");
    fillFiveKeys(o, i++);
    if (BackendError err = store.save(o)) state.SkipWithError(err.message.c_str());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SaveFiveKeysServer)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same through the service thread as a game makes them: each save posted
// with a completion, waited for in batches of 100. Saves posted one after
// another go to a server in shared transactions.
void savesThroughService(benchmark::State& state, BackendService& service) {
  int i = 0, failed = 0;
  for (auto _ : state) {
    for (int k = 0; k < 100; ++k) {
      auto o = std::make_shared<BackendObject>("Score");
      fillFiveKeys(*o, i++);
      service.save(o, [&failed](const BackendError& e) { failed += e.code != 0; });
    }
    service.sync();
  }
  if (failed) state.SkipWithError("saves failed");
  state.SetItemsProcessed(state.iterations() * 100);
}

void BM_SaveFiveKeysThroughService(benchmark::State& state) {
  savesThroughService(state, sharedOn(benchDir() + "/service-saves.sqlite", ""));
}
BENCHMARK(BM_SaveFiveKeysThroughService)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveFiveKeysServerThroughService(benchmark::State& state) {
  static const std::string text = serverText(tavotest::PgServer::durable().freshDatabase());
  savesThroughService(state, sharedOn("", text));
}
BENCHMARK(BM_SaveFiveKeysServerThroughService)->Unit(benchmark::kMillisecond)->UseRealTime();

// 100,000 objects of five keys (1,000 on each of 100 levels), written
// straight into the store's tables in one transaction.
const std::string& bigStore() {
  static const std::string path = [] {
    const std::string p = benchDir() + "/big.sqlite";
    {
      SqliteBackendStore store(p, 10000);
      BackendObject schema("Schema");
      if (store.save(schema)) std::abort();
    }
    sqlite3* db = nullptr;
    sqlite3_open(p.c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *obj = nullptr, *field = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO objects (id, class, created_at, updated_at) VALUES (?, 'Score', ?, ?)", -1,
                       &obj, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO fields (object, key, type, value) VALUES (?, ?, ?, ?)", -1, &field,
                       nullptr);
    for (int i = 0; i < 100000; ++i) {
      char id[16];
      std::snprintf(id, sizeof id, "B%09d", i);
      sqlite3_bind_text(obj, 1, id, -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(obj, 2, 1.7e9 + i);
      sqlite3_bind_double(obj, 3, 1.7e9 + i);
      sqlite3_step(obj);
      sqlite3_reset(obj);
      const sqlite3_int64 row = sqlite3_last_insert_rowid(db);
      BackendObject o("Score");
      fillFiveKeys(o, i);
      for (const auto& key : o.allKeys()) {
        const FValue v = o.get(key);
        sqlite3_bind_int64(field, 1, row);
        sqlite3_bind_text(field, 2, key.c_str(), -1, SQLITE_TRANSIENT);
        if (v.kind() == FValue::Kind::String) {
          sqlite3_bind_text(field, 3, "s", -1, SQLITE_STATIC);
          sqlite3_bind_text(field, 4, v.asString().c_str(), -1, SQLITE_TRANSIENT);
        } else if (v.kind() == FValue::Kind::Bool) {
          sqlite3_bind_text(field, 3, "b", -1, SQLITE_STATIC);
          sqlite3_bind_int(field, 4, v.asBool());
        } else {
          sqlite3_bind_text(field, 3, "n", -1, SQLITE_STATIC);
          sqlite3_bind_double(field, 4, v.asNumber());
        }
        sqlite3_step(field);
        sqlite3_reset(field);
      }
    }
    sqlite3_finalize(obj);
    sqlite3_finalize(field);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return p;
  }();
  return path;
}

// The level-7 scores, best first, 100 of them (of 1,000).
BackendQuery levelQuery() {
  BackendQuery q("Score");
  BackendQuery::Constraint c;
  c.key = "level";
  c.value = FValue::number(7);
  q.add(c);
  q.orders.push_back({"score", true});
  q.limit = 100;
  return q;
}

// Waits for one completion of the service thread.
struct Done {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  void signal() {
    std::lock_guard<std::mutex> g(m);
    done = true;
    cv.notify_one();
  }
  void wait() {
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [this] { return done; });
    done = false;
  }
};

// From the call until the completion has queued its task for the main
// thread, as a script's findObjects does.
void findIndexedOrdered(benchmark::State& state, BackendService& service) {
  const BackendQuery q = levelQuery();
  Done done;
  std::size_t found = 0;
  for (auto _ : state) {
    service.find(q, std::make_shared<BackendRequest>(), [&](auto objects, const BackendError& err) {
      found = objects.size();
      if (err) found = 0;
      MainThreadQueue::instance().post([objects = std::move(objects)](lua_State*) {});
      done.signal();
    });
    done.wait();
    state.PauseTiming();
    MainThreadQueue::instance().discard();
    state.ResumeTiming();
  }
  if (found != 100) state.SkipWithError("wrong result count");
}

void countIndexed(benchmark::State& state, BackendService& service) {
  const BackendQuery q = levelQuery();
  Done done;
  long long counted = 0;
  for (auto _ : state) {
    service.count(q, std::make_shared<BackendRequest>(), [&](long long n, const BackendError& err) {
      counted = err ? -1 : n;
      MainThreadQueue::instance().post([n](lua_State*) {});
      done.signal();
    });
    done.wait();
  }
  MainThreadQueue::instance().discard();
  if (counted != 1000) state.SkipWithError("wrong count");
}

// The same 100,000 objects on the server, written by its owner in a few
// statements, then analysed.
const std::string& bigServer() {
  static const std::string text = [] {
    tavotest::PgServer& server = tavotest::PgServer::durable();
    const std::string db = server.freshDatabase();
    for (const char* sql : {
             "INSERT INTO objects (id, class, created_at, updated_at) SELECT 'B' || lpad(i::text, 9, '0'), 'Score', "
             "1.7e9 + i, 1.7e9 + i FROM generate_series(0, 99999) AS i",
             "INSERT INTO fields (object, key, type, number, text) SELECT o.object, v.key, v.type, v.number, v.text "
             "FROM (SELECT object, substr(id, 2)::int AS i FROM objects) AS o CROSS JOIN LATERAL (VALUES "
             "('level', 'n', (o.i % 100)::float8, NULL), ('score', 'n', ((o.i * 7919) % 100003)::float8, NULL), "
             "('name', 's', NULL, 'player ' || o.i), ('round', 'n', (o.i / 100)::float8, NULL), "
             "('won', 'b', (o.i % 3 = 0)::int::float8, NULL)) AS v (key, type, number, text)",
             "ANALYZE"}) {
      const std::string result = server.query(db, sql);
      if (result.rfind("error: ", 0) == 0) {
        std::fprintf(stderr, "%s\n", result.c_str());
        std::abort();
      }
    }
    return serverText(db);
  }();
  return text;
}

void BM_FindIndexedOrdered(benchmark::State& state) { findIndexedOrdered(state, sharedOn(bigStore(), "")); }
BENCHMARK(BM_FindIndexedOrdered)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CountIndexed(benchmark::State& state) { countIndexed(state, sharedOn(bigStore(), "")); }
BENCHMARK(BM_CountIndexed)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindIndexedOrderedServer(benchmark::State& state) { findIndexedOrdered(state, sharedOn("", bigServer())); }
BENCHMARK(BM_FindIndexedOrderedServer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CountIndexedServer(benchmark::State& state) { countIndexed(state, sharedOn("", bigServer())); }
BENCHMARK(BM_CountIndexedServer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
