/*
 * Holds the single process-wide set of core events and the helpers the run loop calls to raise
 * them. Each helper builds its argument struct on the stack and passes it by reference to every
 * listener of the matching event, in subscription order.
 */
#include "toolkit/ofEvents.h"

ofCoreEvents& ofEvents() {
  // A function-local static built on first use, so listeners can subscribe before or after the run
  // loop starts.
  static ofCoreEvents events;
  return events;
}

void ofCoreEvents::clearAll() {
  setup.clear();
  update.clear();
  draw.clear();
  exit.clear();
  keyPressed.clear();
  keyReleased.clear();
  touchDown.clear();
  touchUp.clear();
  touchMoved.clear();
  touchDoubleTap.clear();
  touchCancelled.clear();
}

void ofNotifyUpdate() {
  ofEventArgs a;
  ofEvents().update.notify(a);
}
void ofNotifyDraw() {
  ofEventArgs a;
  ofEvents().draw.notify(a);
}
void ofNotifyExit() {
  ofEventArgs a;
  ofEvents().exit.notify(a);
}
void ofNotifyKeyPressed(int key) {
  ofKeyEventArgs a;
  a.key = key;
  ofEvents().keyPressed.notify(a);
}
void ofNotifyKeyReleased(int key) {
  ofKeyEventArgs a;
  a.key = key;
  ofEvents().keyReleased.notify(a);
}
void ofNotifyTouch(ofTouchEventArgs::Type type, float x, float y, int id) {
  ofTouchEventArgs a;
  a.type = type;
  a.x = x;
  a.y = y;
  a.id = id;
  auto& ev = ofEvents();
  // A type outside these five cases notifies no event.
  switch (type) {
    case ofTouchEventArgs::down: ev.touchDown.notify(a); break;
    case ofTouchEventArgs::up: ev.touchUp.notify(a); break;
    case ofTouchEventArgs::move: ev.touchMoved.notify(a); break;
    case ofTouchEventArgs::doubleTap: ev.touchDoubleTap.notify(a); break;
    case ofTouchEventArgs::cancel: ev.touchCancelled.notify(a); break;
  }
}
