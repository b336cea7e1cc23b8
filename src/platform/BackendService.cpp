#include "platform/BackendService.h"

#include <atomic>
#include <chrono>
#include <cstdlib>

#include "platform/Documents.h"
#include "platform/Settings.h"
#include "platform/SystemLog.h"

std::string backendDatabasePath() {
  std::string path = settingValue("TAVO_BACKEND_DATABASE");
  return path.empty() ? documentsDirectory() + "/backend.sqlite" : path;
}

int backendTimeoutMs() {
  const std::string text = settingValue("TAVO_BACKEND_TIMEOUT_MS");
  char* end = nullptr;
  const long ms = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || ms < 0 || ms > 24L * 3600 * 1000) return 10000;
  return static_cast<int>(ms);
}

namespace {
std::atomic<BackendService*> sharedService{nullptr};
}  // namespace

BackendService& BackendService::shared() {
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

BackendService::BackendService() = default;

BackendService::~BackendService() = default;

void BackendService::post(Job job) {
  thread_.runUntilDone([this, job = std::move(job)] {
    // Busy: try again after the others, with a pause when it is alone.
    if (!job(store())) return ServiceThread::Answer::retry(std::chrono::milliseconds(50));
    if (closeWhenIdle_ && !thread_.jobsWaiting()) store_.reset();
    return ServiceThread::Answer::done();
  });
}

void BackendService::closeWhenIdle() {
  closeWhenIdle_ = true;
  post([](BackendStore&) { return true; });  // closes it now when nothing is queued
}

const BackendError& BackendService::noted(const BackendError& err) {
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
  if (!store_) store_ = std::make_unique<SqliteBackendStore>(backendDatabasePath(), backendTimeoutMs());
  return *store_;
}

void BackendService::sync() { thread_.finish(); }

bool BackendService::syncFor(std::chrono::milliseconds limit) { return thread_.finish(limit); }

void BackendService::reopen() {
  post([this](BackendStore&) {
    store_.reset();
    return true;
  });
}

void BackendService::save(std::shared_ptr<BackendObject> object, SaveDone done) {
  post([this, object = std::move(object), done = std::move(done)](BackendStore& store) {
    const BackendError err = noted(store.save(*object));
    if (done) done(err);
    return true;
  });
}

void BackendService::saveEventually(std::shared_ptr<BackendObject> object) {
  post([this, object = std::move(object)](BackendStore& store) {
    const BackendError err = noted(store.save(*object));
    if (err.code == BackendError::kTimeout) return false;
    if (err) NSLog("saveEventually failed: %d %s", err.code, err.message.c_str());
    return true;
  });
}

void BackendService::deleteEventually(std::shared_ptr<BackendObject> object) {
  post([this, object = std::move(object)](BackendStore& store) {
    const BackendError err = noted(store.remove(*object));
    if (err.code == BackendError::kTimeout) return false;
    if (err) NSLog("deleteEventually failed: %d %s", err.code, err.message.c_str());
    return true;
  });
}

void BackendService::find(BackendQuery query, std::shared_ptr<BackendRequest> request, FindDone done) {
  post([this, query = std::move(query), request = std::move(request), done = std::move(done)](BackendStore& store) {
    if (request && request->cancelled) return true;
    std::vector<std::shared_ptr<BackendObject>> results;
    const BackendError err = noted(store.find(query, results));
    if (!(request && request->cancelled) && done) done(std::move(results), err);
    return true;
  });
}

void BackendService::count(BackendQuery query, std::shared_ptr<BackendRequest> request, CountDone done) {
  post([this, query = std::move(query), request = std::move(request), done = std::move(done)](BackendStore& store) {
    if (request && request->cancelled) return true;
    long long n = 0;
    const BackendError err = noted(store.count(query, n));
    if (!(request && request->cancelled) && done) done(n, err);
    return true;
  });
}
