/*
 * One process-wide queue: post appends under a short mutex, and drain moves the batch out and runs
 * it under the Lua state lock.
 */
#include "script/MainThreadQueue.h"

#include <Poco/Mutex.h>

#include <utility>

#include "script/LuaLock.h"

MainThreadQueue& MainThreadQueue::instance() {
  static auto* queue = new MainThreadQueue();  // never destroyed: threads may post at exit
  return *queue;
}

void MainThreadQueue::post(Task task) {
  std::lock_guard<std::mutex> guard(mutex_);
  tasks_.push_back(std::move(task));
}

std::size_t MainThreadQueue::drain(lua_State* L) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (tasks_.empty()) return 0;
    running_.swap(tasks_);  // running_ is empty here; both keep their capacity
  }
  Poco::FastMutex* stateLock = luaStateLockInstance();
  const std::size_t count = running_.size();
  for (Task& task : running_) {
    // Taking the lock per task lets other threads reach the state between tasks.
    Poco::FastMutex::ScopedLock lock(*stateLock);
    task(L);
    task = nullptr;
  }
  running_.clear();
  return count;
}

std::size_t MainThreadQueue::pending() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return tasks_.size();
}

void MainThreadQueue::discard() {
  // Tasks are destroyed here, after the mutex is released, so a destructor that posts cannot
  // deadlock.
  std::vector<Task> dropped;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    dropped.swap(tasks_);
  }
}
