/*
 * Runs every backend job on one service thread and owns what the jobs share: a lazily built store,
 * local SQLite or a PostgreSQL server depending on the server setting, and with a server an outbox
 * for eventual writes. Callers post jobs; each gets the store and returns false to be retried.
 * Saves posted back to back run as one batch. With a server, eventual saves and deletes go into
 * the outbox and are sent oldest first, and an unreachable server makes the thread retry with
 * growing pauses.
 */
#include "platform/BackendService.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>

#include <unistd.h>

#include "platform/Documents.h"
#include "platform/PostgresBackendStore.h"
#include "platform/Settings.h"
#include "platform/SystemLog.h"

std::string backendDatabasePath() {
  std::string path = settingValue("TAVO_BACKEND_DATABASE");
  return path.empty() ? documentsDirectory() + "/backend.sqlite" : path;
}

std::string backendServerText() { return settingValue("TAVO_BACKEND_SERVER"); }

namespace {
std::string outboxPath() { return documentsDirectory() + "/backend-outbox.sqlite"; }
}  // namespace

int backendTimeoutMs() {
  const std::string text = settingValue("TAVO_BACKEND_TIMEOUT_MS");
  char* end = nullptr;
  const long ms = std::strtol(text.c_str(), &end, 10);
  // Empty, not wholly a number, negative or over a day falls back to 10000: "250ms" stops at "ms"
  // and gives 10000, "250" gives 250.
  if (text.empty() || *end || ms < 0 || ms > 24L * 3600 * 1000) return 10000;
  return static_cast<int>(ms);
}

namespace {
std::atomic<BackendService*> sharedService{nullptr};
}  // namespace

BackendService& BackendService::shared() {
  // Built once and never deleted; recording it in sharedService lets the static helpers reach it
  // without creating it, so each does nothing if the service was never used.
  static BackendService* service = [] {
    auto* s = new BackendService();
    sharedService = s;
    return s;
  }();
  return *service;
}

void BackendService::closeSharedWhenIdle() {
  if (BackendService* s = sharedService.load()) s->closeWhenIdle();
}

void BackendService::finishShared(std::chrono::milliseconds limit) {
  if (BackendService* s = sharedService.load()) s->syncFor(limit);
}

void BackendService::stopShared() {
  if (BackendService* s = sharedService.load()) s->stop_.raise();
}

void BackendService::startShared() {
  // Only with a server and an existing outbox file can entries be left over to send.
  if (backendServerText().empty() || access(outboxPath().c_str(), F_OK) != 0)
    return;
  BackendService& s = shared();
  s.post([&s](BackendStore&) {
    s.noted(s.ready());
    return true;
  });
}

BackendService::BackendService() = default;

BackendService::~BackendService() = default;

void BackendService::post(Job job) {
  std::lock_guard<std::mutex> g(postMutex_);
  // Every job takes a number from posted_, the counter save also uses, so a batch of saves can
  // tell whether another job was posted between two saves.
  ++posted_;
  handOver(std::move(job));
}

void BackendService::handOver(Job job) {
  thread_.runUntilDone([this, job = std::move(job)]() mutable {
    if (job) {
      // Busy: try again after the others, with a pause when it is alone.
      if (!job(store())) return ServiceThread::Answer::retry(std::chrono::milliseconds(50));
      job = nullptr;  // done: running again only sends the outbox
    } else {
      noted(ready());
    }
    // Once closing is asked and no job waits, the store, server handle and outbox are dropped; the
    // next job builds them again.
    if (closeWhenIdle_ && !thread_.jobsWaiting()) {
      store_.reset();
      server_ = nullptr;
      outbox_.reset();
    }
    if (outboxWaiting_ && !closeWhenIdle_) {
      // The server is away: its entries wait, tried again less and less often.
      const auto pause = backoff_;
      // After a reset to 1 s the pauses run 1, 2, 4, 8, 16, 32 s, then 60 s each time.
      backoff_ = std::min(backoff_ * 2, std::chrono::seconds(60));
      return ServiceThread::Answer::retryUnlessNewer(pause);
    }
    return ServiceThread::Answer::done();
  });
}

void BackendService::closeWhenIdle() {
  closeWhenIdle_ = true;
  post([](BackendStore&) { return true; });  // closes it now when nothing is queued
}

const BackendError& BackendService::noted(const BackendError& err) {
  // A connection failure is logged only when its line differs from the last, so a server that
  // stays away is reported once; success clears it so the next failure is logged again. Other
  // errors leave it unchanged.
  if (err.code == BackendError::kConnectionFailed) {
    std::string line = "backend: cannot use the store " + store_->where() + ": " + err.message;
    if (line != unusable_) NSLog("%s", line.c_str());
    unusable_ = std::move(line);
  } else if (!err) {
    unusable_.clear();  // it works (again)
  }
  return err;
}

BackendStore& BackendService::store() {
  if (!store_) {
    const std::string server = backendServerText();
    if (server.empty()) {
      store_ = std::make_unique<SqliteBackendStore>(backendDatabasePath(), backendTimeoutMs());
    } else {
      // server_ points at the object store_ owns; being non-null is what turns on the outbox path.
      auto pg = std::make_unique<PostgresBackendStore>(server, backendTimeoutMs(), &stop_);
      server_ = pg.get();
      store_ = std::move(pg);
    }
  }
  return *store_;
}

BackendOutbox& BackendService::outbox() {
  if (!outbox_) outbox_ = std::make_unique<BackendOutbox>(outboxPath());
  return *outbox_;
}

BackendError BackendService::ready() {
  store();
  return server_ ? sendOutbox() : BackendError();
}

BackendError BackendService::sendOutbox() {
  for (;;) {
    long long seq = 0;
    BackendWrite entry;
    std::string why;
    if (!outbox().front(seq, entry, why)) {
      if (!why.empty()) NSLog("backend: cannot read the outbox %s: %s", outbox().path().c_str(), why.c_str());
      // An empty or unreadable outbox clears the waiting state and resets the backoff, so the
      // thread stops retrying.
      outboxWaiting_ = false;
      backoff_ = std::chrono::seconds(1);
      return {};
    }
    BackendWritten written;
    const BackendError err = server_->write(entry, written);
    // Only an unreachable or timed-out server keeps the entry; any other answer, error or not,
    // ends with it dropped.
    if (err.code == BackendError::kConnectionFailed || err.code == BackendError::kTimeout) {
      outboxWaiting_ = true;
      return err;
    }
    std::shared_ptr<BackendObject> object;
    BackendObject::Changes changes;
    // live_ holds entries added during this run, keyed by seq, with the object and the changes
    // taken from it; entries left from an earlier run have none, so no object hears their outcome.
    if (auto it = live_.find(seq); it != live_.end()) {
      object = it->second.object.lock();
      changes = std::move(it->second.changes);
      live_.erase(it);
    }
    if (err) {
      NSLog("%s failed: %d %s", entry.remove ? "deleteEventually" : "saveEventually", err.code, err.message.c_str());
      if (object) object->restoreChanges(std::move(changes));
    } else if (object && !entry.remove) {
      if (written.applied)
        object->saved(entry.objectId, written.createdAt, written.updatedAt, entry.changes, written.sums);
      else  // applied before, its answer lost: what it came to is not known here
        object->saved(entry.objectId, object->createdAt(), object->updatedAt(), entry.changes, {});
    }
    // If the drop fails the entry stays at the front and is sent again on the next attempt.
    if (!outbox().drop(seq, why)) {
      NSLog("backend: cannot write the outbox %s: %s", outbox().path().c_str(), why.c_str());
      return {BackendError::kInternal, why};
    }
  }
}

void BackendService::writeEventually(const std::shared_ptr<BackendObject>& object, bool remove) {
  const char* what = remove ? "deleteEventually" : "saveEventually";
  BackendWrite entry;
  BackendObject::Changes changes;
  if (remove) {
    entry.remove = true;
    entry.className = object->className();
    entry.objectId = object->objectId();
    // An object saved only eventually may lack an identifier but have a reserved one, which the
    // delete then targets.
    if (entry.objectId.empty()) entry.objectId = object->reservedId();
    if (entry.objectId.empty()) return;  // never stored: nothing to delete
  } else {
    const bool stored = !object->objectId().empty();
    changes = object->takeChanges();
    // A new object is written even with no changes so it gets stored; a stored one without changes
    // writes nothing.
    if (stored && changes.empty()) return;  // nothing to write
    if (const BackendError err = BackendWrite::of(*object, changes, true, entry)) {
      NSLog("%s failed: %d %s", what, err.code, err.message.c_str());
      object->restoreChanges(std::move(changes));
      return;
    }
  }
  long long seq = 0;
  std::string why;
  if (!randomObjectId(entry.key) || !outbox().add(entry, seq, why)) {
    NSLog("%s failed: the outbox %s cannot be written: %s", what, outbox().path().c_str(), why.c_str());
    if (!remove) object->restoreChanges(std::move(changes));
    return;
  }
  // Remembers the object weakly with its taken changes, so sendOutbox can report the outcome or
  // restore them.
  live_[seq] = {object, std::move(changes)};
}

void BackendService::sync() { thread_.finish(); }

bool BackendService::syncFor(std::chrono::milliseconds limit) { return thread_.finish(limit); }

void BackendService::reopen() {
  post([this](BackendStore&) {
    // The next job then builds the store and outbox from the current settings.
    store_.reset();
    server_ = nullptr;
    outbox_.reset();
    outboxWaiting_ = false;
    return true;
  });
}

void BackendService::save(std::shared_ptr<BackendObject> object, SaveDone done) {
  std::lock_guard<std::mutex> g(postMutex_);
  const unsigned long long posted = ++posted_;
  saves_.push_back({std::move(object), std::move(done), posted});
  handOver([this, posted](BackendStore& store) {
    std::vector<QueuedSave> run = takeSaves(posted);
    // An earlier save's job already took this one into its batch.
    if (run.empty()) return true;  // saved with the run before it
    std::vector<BackendObject*> objects;
    for (const QueuedSave& s : run) objects.push_back(s.object.get());
    std::vector<BackendError> errors;
    // If the store is not ready, every save in the batch gets that same error.
    if (const BackendError err = ready())
      errors.assign(run.size(), err);
    else
      store.saveAll(objects, errors);
    for (std::size_t i = 0; i < run.size(); ++i) {
      noted(errors[i]);
      if (run[i].done) run[i].done(errors[i]);
    }
    return true;
  });
}

std::vector<BackendService::QueuedSave> BackendService::takeSaves(unsigned long long posted) {
  // Enough to spread one wait for the server's disk thin; a save of an
  // object already in the run waits for the run to be stored.
  constexpr std::size_t kMaxRun = 64;
  std::vector<QueuedSave> run;
  std::lock_guard<std::mutex> g(postMutex_);
  // Saves numbered 3, 4, 5 posted back to back form one batch; a find posted as 6 ends it, and
  // save 7 starts its own. A batch also stops at 64 saves or at an object already in it.
  while (!saves_.empty() && saves_.front().posted == posted && run.size() < kMaxRun &&
         std::none_of(run.begin(), run.end(), [&](const QueuedSave& s) { return s.object == saves_.front().object; })) {
    run.push_back(std::move(saves_.front()));
    saves_.pop_front();
    ++posted;
  }
  return run;
}

void BackendService::saveEventually(std::shared_ptr<BackendObject> object) {
  postEventually(std::move(object), false);
}

void BackendService::deleteEventually(std::shared_ptr<BackendObject> object) {
  postEventually(std::move(object), true);
}

void BackendService::postEventually(std::shared_ptr<BackendObject> object, bool remove) {
  post([this, object = std::move(object), remove](BackendStore& store) {
    if (server_) {
      writeEventually(object, remove);
      noted(sendOutbox());
      return true;
    }
    const BackendError err = noted(remove ? store.remove(*object) : store.save(*object));
    // A local timeout returns false, so the thread retries after 50 ms; other errors are logged
    // and the write is given up.
    if (err.code == BackendError::kTimeout) return false;
    if (err)
      NSLog("%s failed: %d %s", remove ? "deleteEventually" : "saveEventually", err.code, err.message.c_str());
    return true;
  });
}

void BackendService::find(BackendQuery query, std::shared_ptr<BackendRequest> request, FindDone done) {
  post([this, query = std::move(query), request = std::move(request), done = std::move(done)](BackendStore& store) {
    // A request cancelled before its turn is skipped, and one cancelled while running never calls
    // done.
    if (request && request->cancelled) return true;
    std::vector<std::shared_ptr<BackendObject>> results;
    BackendError err = ready();
    if (!err) err = store.find(query, results);
    noted(err);
    if (!(request && request->cancelled) && done) done(std::move(results), err);
    return true;
  });
}

void BackendService::count(BackendQuery query, std::shared_ptr<BackendRequest> request, CountDone done) {
  post([this, query = std::move(query), request = std::move(request), done = std::move(done)](BackendStore& store) {
    if (request && request->cancelled) return true;
    long long n = 0;
    BackendError err = ready();
    if (!err) err = store.count(query, n);
    noted(err);
    if (!(request && request->cancelled) && done) done(n, err);
    return true;
  });
}
