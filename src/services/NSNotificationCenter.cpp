#include "services/NSNotificationCenter.h"

#include <algorithm>

#include "script/MainThreadQueue.h"

NSNotificationCenter::Registration& NSNotificationCenter::Registration::operator=(Registration&& o) noexcept {
  if (this != &o) {
    reset();
    state_ = std::move(o.state_);
    id_ = o.id_;
    o.state_.reset();
    o.id_ = 0;
  }
  return *this;
}

void NSNotificationCenter::Registration::reset() {
  if (auto state = state_.lock()) {
    std::lock_guard<std::mutex> guard(state->mutex);
    auto& obs = state->observers;
    obs.erase(std::remove_if(obs.begin(), obs.end(), [&](const Observer& o) { return o.id == id_; }), obs.end());
  }
  state_.reset();
  id_ = 0;
}

NSNotificationCenter::NSNotificationCenter() : state_(std::make_shared<State>()) {}

NSNotificationCenter& NSNotificationCenter::defaultCenter() {
  static NSNotificationCenter* centre = new NSNotificationCenter;  // never destroyed, like the queue
  return *centre;
}

NSNotificationCenter::Registration NSNotificationCenter::addObserver(std::string name, const void* object,
                                                                   Handler handler) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  const uint64_t id = state_->nextId++;
  state_->observers.push_back({id, std::move(name), object, std::make_shared<Handler>(std::move(handler))});
  return Registration(state_, id);
}

void NSNotificationCenter::postNotification(std::string name, const void* object) {
  // The task holds the centre weakly: a centre gone before the drain delivers nothing.
  MainThreadQueue::instance().post(
      [state = std::weak_ptr<State>(state_), n = NSNotification{std::move(name), object}](lua_State*) {
        if (auto s = state.lock()) deliver(s, n);
      });
}

std::size_t NSNotificationCenter::observerCount() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->observers.size();
}

void NSNotificationCenter::deliver(const std::shared_ptr<State>& state, const NSNotification& n) {
  std::vector<uint64_t> ids;
  {
    std::lock_guard<std::mutex> guard(state->mutex);
    for (const Observer& o : state->observers)
      if (o.name == n.name && (!o.object || o.object == n.object)) ids.push_back(o.id);
  }
  // A handler may drop its own or another registration: each observer is
  // looked up again right before it is called, and its handler kept alive
  // for the call.
  for (uint64_t id : ids) {
    std::shared_ptr<Handler> handler;
    {
      std::lock_guard<std::mutex> guard(state->mutex);
      for (const Observer& o : state->observers)
        if (o.id == id) handler = o.handler;
    }
    if (handler) (*handler)(n);
  }
}
