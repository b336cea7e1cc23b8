/*
 * Declares a small observer mechanism. An ofEvent keeps bound member-function listeners, each
 * stored with its object address and the raw bytes of its member pointer so that remove can find
 * it again. notify calls a copy of that list. ofAddListener and ofRemoveListener forward to it,
 * and ofCoreEvents groups the events raised through the ofNotify functions.
 */
#pragma once
#include <algorithm>
#include <functional>
#include <vector>

struct ofEventArgs {};

struct ofKeyEventArgs : ofEventArgs {
  int key = 0;
};

struct ofTouchEventArgs : ofEventArgs {
  enum Type { down, up, move, doubleTap, cancel };
  Type type = down;
  int id = 0;
  float x = 0;
  float y = 0;
};

// A list of listeners called in subscription order. Listeners are identified by
// (object, method) so that they can be removed again.
template <typename ArgT>
class ofEvent {
 public:
  template <typename Obj>
  void add(Obj* obj, void (Obj::*method)(ArgT&)) {
    // There is no duplicate check: adding the same pair twice makes it run twice per notify, and
    // size counts both entries.
    listeners_.push_back({obj, key(method), [obj, method](ArgT& a) { (obj->*method)(a); }});
  }
  template <typename Obj>
  void remove(Obj* obj, void (Obj::*method)(ArgT&)) {
    auto k = key(method);
    // Drops every entry matching both the object and the method bytes, so one call undoes any
    // number of identical adds; a pair never added leaves the list unchanged.
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                    [&](const Entry& e) { return e.obj == obj && e.method == k; }),
                     listeners_.end());
  }
  void notify(ArgT& args) {
    // A copy, so a listener may unsubscribe itself while being notified.
    auto snapshot = listeners_;
    // Because the loop walks the copy, a listener removed during this call is still called in this
    // round if it comes later, and one added now waits for the next notify.
    for (auto& e : snapshot) e.call(args);
  }
  std::size_t size() const { return listeners_.size(); }
  void clear() { listeners_.clear(); }

 private:
  struct Entry {
    const void* obj;
    std::vector<unsigned char> method;
    std::function<void(ArgT&)> call;
  };
  template <typename M>
  static std::vector<unsigned char> key(M method) {
    // Entry is not templated on Obj, so the member pointer is kept as its sizeof(M) raw bytes; two
    // keys match only when their sizes and every byte agree.
    std::vector<unsigned char> bytes(sizeof(M));
    std::copy_n(reinterpret_cast<const unsigned char*>(&method), sizeof(M), bytes.begin());
    return bytes;
  }
  std::vector<Entry> listeners_;
};

template <typename ArgT, typename Obj>
void ofAddListener(ofEvent<ArgT>& event, Obj* obj, void (Obj::*method)(ArgT&)) {
  event.add(obj, method);
}
template <typename ArgT, typename Obj>
void ofRemoveListener(ofEvent<ArgT>& event, Obj* obj, void (Obj::*method)(ArgT&)) {
  event.remove(obj, method);
}

// The toolkit's core events, raised on the main thread by the run loop.
struct ofCoreEvents {
  ofEvent<ofEventArgs> setup;
  ofEvent<ofEventArgs> update;
  ofEvent<ofEventArgs> draw;
  ofEvent<ofEventArgs> exit;
  ofEvent<ofKeyEventArgs> keyPressed;
  ofEvent<ofKeyEventArgs> keyReleased;
  ofEvent<ofTouchEventArgs> touchDown;
  ofEvent<ofTouchEventArgs> touchUp;
  ofEvent<ofTouchEventArgs> touchMoved;
  ofEvent<ofTouchEventArgs> touchDoubleTap;
  ofEvent<ofTouchEventArgs> touchCancelled;

  void clearAll();
};

ofCoreEvents& ofEvents();

void ofNotifyUpdate();
void ofNotifyDraw();
void ofNotifyExit();
void ofNotifyKeyPressed(int key);
void ofNotifyKeyReleased(int key);
void ofNotifyTouch(ofTouchEventArgs::Type type, float x, float y, int id);
