#pragma once
// The backend client's service thread: every request runs there, one after
// another, on the store's one connection, and reports through the completion
// it was given (called on the service thread). The store is the PostgreSQL
// server the setting TAVO_BACKEND_SERVER names (a libpq connection text);
// without it backend.sqlite in the documents folder, or the file the setting
// TAVO_BACKEND_DATABASE names. TAVO_BACKEND_TIMEOUT_MS (default 10000) is a
// server request's deadline, or how long a save waits for a busy file. The
// settings are read when the store is opened. When the store cannot be
// opened, read, written or reached the system log gets one line naming the
// file (or the server's host, port and database) and the reason, again only
// when that changes; requests fail with "Connection Failed".
//
// With a server, eventual saves and deletes are written to an outbox first
// (backend-outbox.sqlite in the documents folder) and sent from there in
// order, before any later request; while the server is away they wait, tried
// again seconds apart (up to a minute), in this run or the next.
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/BackendOutbox.h"
#include "platform/ServiceThread.h"
#include "platform/SqliteBackendStore.h"
#include "platform/StopSignal.h"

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
  // No completion. A file store: retried while it is busy, other failures
  // logged. A server: through the outbox; failures other than the server
  // being away or silent are logged and the entry dropped.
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
  // Ends a request waiting on the server at once, and every later one fails
  // without waiting (the end of the program: the thread leaves the client
  // library before the process's clean-up).
  static void stopShared();
  // At start-up: with a server, what an earlier run left in the outbox goes out.
  static void startShared();
  // After the requests queued so far, closes the store; the next request
  // opens it again from the settings (tests that switch stores).
  void reopen();

 private:
  // A job returns false to be run again later (the store was busy).
  using Job = std::function<bool(BackendStore&)>;
  void post(Job job);
  void handOver(Job job);  // post's part under postMutex_
  // A save waiting for its job. The job of the first of a run of saves
  // posted one right after another takes the whole run, so a server commits
  // them together; the others' jobs then find theirs gone.
  struct QueuedSave {
    std::shared_ptr<BackendObject> object;
    SaveDone done;
    unsigned long long posted = 0;
  };
  std::vector<QueuedSave> takeSaves(unsigned long long posted);
  BackendStore& store();
  // The job's outcome, after saying in the log why the store cannot be used.
  const BackendError& noted(const BackendError& err);
  // With a server: what waits in the outbox is sent first; its failure when
  // the server is away or silent (what the request then fails with).
  BackendError ready();
  BackendError sendOutbox();
  BackendOutbox& outbox();
  // saveEventually and deleteEventually: with a server through the outbox.
  void postEventually(std::shared_ptr<BackendObject> object, bool remove);
  void writeEventually(const std::shared_ptr<BackendObject>& object, bool remove);

  // An entry this run wrote: the object it came from and the changes it took.
  struct Live {
    std::weak_ptr<BackendObject> object;
    BackendObject::Changes changes;
  };

  // Service thread only:
  std::unique_ptr<BackendStore> store_;
  PostgresBackendStore* server_ = nullptr;  // store_, when it is the server's
  std::unique_ptr<BackendOutbox> outbox_;
  std::map<long long, Live> live_;
  bool outboxWaiting_ = false;  // entries wait for the server
  std::chrono::seconds backoff_{1};
  std::string unusable_;  // the last line noted

  std::mutex postMutex_;  // the order of posting, and saves_
  unsigned long long posted_ = 0;  // jobs posted so far
  std::deque<QueuedSave> saves_;

  std::atomic<bool> closeWhenIdle_{false};
  StopSignal stop_;
  ServiceThread thread_;
};

// The store's path, server and timeout as the settings give them now.
std::string backendDatabasePath();
std::string backendServerText();
int backendTimeoutMs();
