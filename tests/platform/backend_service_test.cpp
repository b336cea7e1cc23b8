// The backend's service thread: requests run in order, each reports to its
// own completion, eventual saves wait out a busy store, and a cancelled
// request never reports.
#include "platform/BackendService.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "Headless.h"
#include "Watchdog.h"

using tavotest::TempDir;

namespace {

// The service's settings for one test: its own store and timeout.
struct ServiceSettings {
  // Sets the process environment, so every service built while this object lives uses this store
  // and timeout; the final 1 overwrites values an earlier test left.
  ServiceSettings(const std::string& path, int timeoutMs) {
    setenv("TAVO_BACKEND_DATABASE", path.c_str(), 1);
    setenv("TAVO_BACKEND_TIMEOUT_MS", std::to_string(timeoutMs).c_str(), 1);
  }
  // Removes both variables so later tests fall back to the defaults.
  ~ServiceSettings() {
    unsetenv("TAVO_BACKEND_DATABASE");
    unsetenv("TAVO_BACKEND_TIMEOUT_MS");
  }
};

TEST(BackendService, SettingsNameTheStoreAndTheTimeout) {
  TempDir dir;
  {
    ServiceSettings s(dir.file("x.sqlite"), 250);
    EXPECT_EQ(backendDatabasePath(), dir.file("x.sqlite"));
    EXPECT_EQ(backendTimeoutMs(), 250);
  }
  // None of these is a whole non-negative number, so the timeout reverts to 10000 ms; "12abc"
  // shows trailing text is not read as 12.
  for (const char* bad : {"", "soon", "-5", "12abc"}) {
    setenv("TAVO_BACKEND_TIMEOUT_MS", bad, 1);
    EXPECT_EQ(backendTimeoutMs(), 10000) << bad;
  }
  unsetenv("TAVO_BACKEND_TIMEOUT_MS");
}

TEST(BackendService, EachSaveReportsToItsOwnCompletionInOrder) {
  tavotest::Watchdog dog("saves in order");
  TempDir dir;
  ServiceSettings settings(dir.file("b.sqlite"), 1000);
  BackendService service;
  auto o = std::make_shared<BackendObject>("Score");
  std::mutex m;
  std::vector<std::string> reports;
  // All five saves target one object, so each later save updates the same record, and the count
  // below expects 1, not 5.
  for (int i = 0; i < 5; ++i) {
    o->set("points", FValue::number(i));
    // i is captured by value so each completion records its own index; the mutex guards reports
    // because completions run on the service thread.
    service.save(o, [&, i](const BackendError& err) {
      std::lock_guard<std::mutex> g(m);
      reports.push_back(std::to_string(i) + ":" + std::to_string(err.code));
    });
  }
  // The comparison right after relies on sync returning only once all five completions have run.
  service.sync();
  EXPECT_EQ(reports, (std::vector<std::string>{"0:0", "1:0", "2:0", "3:0", "4:0"}));
  EXPECT_EQ(o->objectId().size(), 10u);

  std::promise<long long> counted;
  service.count(BackendQuery("Score"), nullptr, [&](long long n, const BackendError&) { counted.set_value(n); });
  EXPECT_EQ(counted.get_future().get(), 1);
}

TEST(BackendService, EventualSavesWaitOutABusyStoreAndCancelledRequestsNeverReport) {
  tavotest::Watchdog dog("eventual saves");
  TempDir dir;
  const std::string path = dir.file("b.sqlite");
  ServiceSettings settings(path, 100);
  BackendService service;
  auto first = std::make_shared<BackendObject>("Score");
  std::promise<BackendError> firstSaved;
  service.save(first, [&](const BackendError& err) { firstSaved.set_value(err); });
  ASSERT_FALSE(firstSaved.get_future().get());

  sqlite3* holder = nullptr;
  sqlite3_open(path.c_str(), &holder);
  // A second connection holds the write lock, so every write the service tries meets a busy store
  // until the COMMIT below.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

  auto eventual = std::make_shared<BackendObject>("Score");
  eventual->set("points", FValue::number(9));
  // Queued with no completion; unlike the foreground save, it is expected to outlast the 100 ms
  // timeout and land once the lock is released.
  service.saveEventually(eventual);
  auto doomed = std::make_shared<BackendObject>("Score");
  std::promise<BackendError> timedOut;
  service.save(doomed, [&](const BackendError& err) { timedOut.set_value(err); });
  // The foreground save behind it was refused: the store was busy all along.
  EXPECT_EQ(timedOut.get_future().get().code, BackendError::kTimeout);

  auto request = std::make_shared<BackendRequest>();
  bool called = false;
  service.find(BackendQuery("Score"), request, [&](auto, const BackendError&) { called = true; });
  // Set while the queue is still held up by the locked store, so this find's callback must never
  // run; called is read only after sync.
  request->cancelled = true;
  auto gone = BackendObject::withoutData("Score", first->objectId());
  // Queued behind the eventual save; the final find returning only eventual's identifier shows
  // this delete of first went through.
  service.deleteEventually(gone);

  ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(holder);
  service.sync();
  EXPECT_EQ(eventual->objectId().size(), 10u);
  EXPECT_FALSE(eventual->hasChanges());
  // The timed-out save gave doomed no identifier, and nothing was retried for it.
  EXPECT_TRUE(doomed->objectId().empty());
  EXPECT_FALSE(called);

  std::promise<std::vector<std::string>> found;
  service.find(BackendQuery("Score"), nullptr, [&](auto objects, const BackendError&) {
    std::vector<std::string> ids;
    for (auto& o : objects) ids.push_back(o->objectId());
    found.set_value(ids);
  });
  EXPECT_EQ(found.get_future().get(), std::vector<std::string>{eventual->objectId()});
}

}  // namespace
