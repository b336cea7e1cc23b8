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

void BackendService::finishShared(std::chrono::milliseconds limit) {
  if (BackendService* s = sharedService.load()) s->syncFor(limit);
}

BackendService::BackendService() : thread_([this] { run(); }) {}

BackendService::~BackendService() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void BackendService::post(Job job) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

BackendStore& BackendService::store() {
  if (!store_) store_ = std::make_unique<BackendStore>(backendDatabasePath(), backendTimeoutMs());
  return *store_;
}

void BackendService::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    if (jobs_.empty()) break;  // stopping, and everything queued is done
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    lock.unlock();
    const bool done = job(store());
    if (done) job = nullptr;  // what it holds goes before sync() can return
    lock.lock();
    busy_ = false;
    if (!done && !stop_) {
      // Busy: try again after the others, with a pause when it is alone.
      const bool alone = jobs_.empty();
      jobs_.push_back(std::move(job));
      if (alone) wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stop_; });
    }
    if (jobs_.empty()) idle_.notify_all();
  }
  idle_.notify_all();
}

void BackendService::sync() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

bool BackendService::syncFor(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return idle_.wait_for(lock, limit, [this] { return jobs_.empty() && !busy_; });
}

void BackendService::reopen() {
  post([this](BackendStore&) {
    store_.reset();
    return true;
  });
}

void BackendService::save(std::shared_ptr<BackendObject> object, SaveDone done) {
  post([object = std::move(object), done = std::move(done)](BackendStore& store) {
    const BackendError err = store.save(*object);
    if (done) done(err);
    return true;
  });
}

void BackendService::saveEventually(std::shared_ptr<BackendObject> object) {
  post([object = std::move(object)](BackendStore& store) {
    const BackendError err = store.save(*object);
    if (err.code == BackendError::kTimeout) return false;
    if (err) NSLog("saveEventually failed: %d %s", err.code, err.message.c_str());
    return true;
  });
}

void BackendService::deleteEventually(std::shared_ptr<BackendObject> object) {
  post([object = std::move(object)](BackendStore& store) {
    const BackendError err = store.remove(*object);
    if (err.code == BackendError::kTimeout) return false;
    if (err) NSLog("deleteEventually failed: %d %s", err.code, err.message.c_str());
    return true;
  });
}

void BackendService::find(BackendQuery query, std::shared_ptr<BackendRequest> request, FindDone done) {
  post([query = std::move(query), request = std::move(request), done = std::move(done)](BackendStore& store) {
    if (request && request->cancelled) return true;
    std::vector<std::shared_ptr<BackendObject>> results;
    const BackendError err = store.find(query, results);
    if (!(request && request->cancelled) && done) done(std::move(results), err);
    return true;
  });
}

void BackendService::count(BackendQuery query, std::shared_ptr<BackendRequest> request, CountDone done) {
  post([query = std::move(query), request = std::move(request), done = std::move(done)](BackendStore& store) {
    if (request && request->cancelled) return true;
    long long n = 0;
    const BackendError err = store.count(query, n);
    if (!(request && request->cancelled) && done) done(n, err);
    return true;
  });
}
