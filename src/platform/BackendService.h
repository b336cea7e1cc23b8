#pragma once
// The backend client's service thread: every request runs there, one after
// another, on the store's one connection, and reports through the completion
// it was given (called on the service thread). The store is backend.sqlite in
// the documents folder, or the file the setting TAVO_BACKEND_DATABASE names;
// the busy timeout is TAVO_BACKEND_TIMEOUT_MS (default 10000). Both are read
// when the store is opened. When the store cannot be opened, read or written
// the system log gets one line with the file and the reason, again only when
// that changes; requests fail with "Connection Failed" as before.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "platform/SqliteBackendStore.h"
#include "platform/ServiceThread.h"

class BackendService {
 public:
  using SaveDone = std::function<void(const BackendError&)>;
  using FindDone = std::function<void(std::vector<std::shared_ptr<BackendObject>>, const BackendError&)>;
  using CountDone = std::function<void(long long, const BackendError&)>;

  // The process's client, started on first use and never destroyed.
  static BackendService& shared();

  BackendService();
  ~BackendService();  // finishes the queued requests, then stops
  BackendService(const BackendService&) = delete;
  BackendService& operator=(const BackendService&) = delete;

  void save(std::shared_ptr<BackendObject> object, SaveDone done);
  // No completion; retried while the store is busy, other failures logged.
  void saveEventually(std::shared_ptr<BackendObject> object);
  void deleteEventually(std::shared_ptr<BackendObject> object);
  // A cancelled request runs no further and never calls its completion.
  void find(BackendQuery query, std::shared_ptr<BackendRequest> request, FindDone done);
  void count(BackendQuery query, std::shared_ptr<BackendRequest> request, CountDone done);

  // Returns once every request queued so far has finished (tests, benchmarks).
  void sync();
  // The same, for at most `limit`; false when requests were still queued.
  bool syncFor(std::chrono::milliseconds limit);
  // From now on the store is closed whenever the last queued request is done,
  // so its file alone holds what was written (SQLite moves its write-ahead
  // log into it when no other program has the file open). A request that
  // comes later opens it again.
  void closeWhenIdle();
  // At the end of the program, for the shared client (nothing when it was
  // never started): closeWhenIdle; then up to `limit` for the queued
  // requests. A store still busy when that ends is left as it is.
  static void closeSharedWhenIdle();
  static void finishShared(std::chrono::milliseconds limit);
  // After the requests queued so far, closes the store; the next request
  // opens it again from the settings (tests that switch stores).
  void reopen();

 private:
  // A job returns false to be run again later (the store was busy).
  using Job = std::function<bool(BackendStore&)>;
  void post(Job job);
  BackendStore& store();
  // The job's outcome, after saying in the log why the store cannot be used.
  const BackendError& noted(const BackendError& err);

  std::unique_ptr<BackendStore> store_;  // service thread only
  std::string unusable_;                 // service thread only: the last line noted
  std::atomic<bool> closeWhenIdle_{false};
  ServiceThread thread_;
};

// The store's path and busy timeout as the settings give them now.
std::string backendDatabasePath();
int backendTimeoutMs();
