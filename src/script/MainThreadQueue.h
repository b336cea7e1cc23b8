#pragma once
// Work handed to the main thread from any other thread: completions of
// background workers and platform services reach their scripts through it.
//
//   MainThreadQueue::instance().post([...](lua_State* L) { ... });
//
// - post(task): from any thread, at any time, also from inside a running
//   task. Never waits for luaStateLock. The task is moved into the queue.
// - The run loop drains the queue once per frame, on the main thread, before
//   tavo.update (ofxTavo::update calls drain). Each task runs once, in the
//   order posted, with the main Lua state and with luaStateLock held, so it
//   must not take that lock; Lua errors belong in a protected call inside
//   the task, and a task must not throw. A task is destroyed under the lock
//   right after it runs.
// - drain(L) runs only the tasks queued when it starts: a task posted during
//   a drain (a callback that starts the next job) runs in the next one, so a
//   drain always ends. The caller must not hold luaStateLock.
// - At the game's end the loop stops draining: tasks still queued, or posted
//   later by threads still running, are dropped, never run and never
//   destroyed. The queue itself is never destroyed, so a late post is safe.
//   A task therefore keeps nothing that must be released at exit, and checks
//   that what it refers to still lives (see tavoAsycCurl's link) when the
//   object can go before its task runs.
// - discard(): drops every queued task unrun, destroying it on the calling
//   thread without the lock (tests, between cases).
#include <lua.hpp>

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

class MainThreadQueue {
 public:
  using Task = std::function<void(lua_State* L)>;

  static MainThreadQueue& instance();

  void post(Task task);
  // Returns how many tasks ran.
  std::size_t drain(lua_State* L);
  std::size_t pending() const;
  void discard();

 private:
  MainThreadQueue() = default;

  mutable std::mutex mutex_;
  std::vector<Task> tasks_;
  std::vector<Task> running_;  // the batch a drain is working through (main thread)
};
