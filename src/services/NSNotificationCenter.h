#pragma once
// The platform's notification centre: observers register for a named
// notification about one object (or about any object, with null); a post
// reaches them on the main thread through the completion queue, so posting is
// safe from any thread and handlers run with luaStateLock held. A
// registration is a handle: dropping it unregisters the observer, and a
// notification posted earlier but not yet delivered no longer reaches it.
// Registrations are made and dropped on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct NSNotification {
  std::string name;
  const void* object = nullptr;
};

class NSNotificationCenter {
  struct State;

 public:
  using Handler = std::function<void(const NSNotification&)>;

  class Registration {
   public:
    Registration() = default;
    ~Registration() { reset(); }
    Registration(Registration&& o) noexcept { *this = std::move(o); }
    Registration& operator=(Registration&& o) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

    // Unregisters now (nothing when already done).
    void reset();
    explicit operator bool() const { return id_ != 0; }

   private:
    friend class NSNotificationCenter;
    Registration(std::weak_ptr<State> state, uint64_t id) : state_(std::move(state)), id_(id) {}
    std::weak_ptr<State> state_;
    uint64_t id_ = 0;
  };

  NSNotificationCenter();
  NSNotificationCenter(const NSNotificationCenter&) = delete;
  NSNotificationCenter& operator=(const NSNotificationCenter&) = delete;

  static NSNotificationCenter& defaultCenter();

  [[nodiscard]] Registration addObserver(std::string name, const void* object, Handler handler);
  // Queues the notification for the observers registered when it is delivered.
  void postNotification(std::string name, const void* object);
  std::size_t observerCount() const;

 private:
  struct Observer {
    uint64_t id;
    std::string name;
    const void* object;
    std::shared_ptr<Handler> handler;
  };
  struct State {
    mutable std::mutex mutex;
    std::vector<Observer> observers;
    uint64_t nextId = 1;
  };
  static void deliver(const std::shared_ptr<State>& state, const NSNotification& notification);

  std::shared_ptr<State> state_;
};
