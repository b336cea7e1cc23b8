#include "physics/TavoBox2d.h"

#include <cstdint>

#include "script/LuaLock.h"

namespace {
// A body's script data reference (its user data); 0 for none.
int dataOf(b2Fixture* f) { return static_cast<int>(f->GetBody()->GetUserData().pointer); }

// The setters let go of the old function first: anything but a function
// leaves no callback.
void replaceCallback(ScriptCallback& cb, lua_State* L) {
  cb.release();
  cb.set(L, 2);
}
}  // namespace

const char TavoBox2d::className[] = "TavoBox2d";

const ScriptBinding<TavoBox2d>::MemberEntry TavoBox2d::methods[] = {
    {"setStartCallback", &TavoBox2d::setStartCallback},
    {"setEndCallback", &TavoBox2d::setEndCallback},
    {nullptr, nullptr},
};

TavoBox2d::TavoBox2d(lua_State*) {
  box2d.init();
  box2d.setGravity(0, 0);
  box2d.setFPS(30.0f);
  name = "Box2dComponent";
  ofAddListener(box2d.contactStartEvents, this, &TavoBox2d::contactStart);
  ofAddListener(box2d.contactEndEvents, this, &TavoBox2d::contactEnd);
}

TavoBox2d::~TavoBox2d() {
  startCallback.release();
  endCallback.release();
  for (PendingRemoval& p : pendingDestroy)
    if (p.L) luaL_unref(p.L, LUA_REGISTRYINDEX, p.dataRef);
  pendingDestroy.clear();
}

void TavoBox2d::queueRemoval(std::shared_ptr<ofxBox2dRect> shape, int dataRef, lua_State* L) {
  pendingDestroy.push_back({std::move(shape), dataRef, dataRef == LUA_NOREF ? nullptr : L});
}

void TavoBox2d::update() {
  // The end contacts of a removal run scripts, which may queue more bodies
  // (or collect rects, which queues theirs): the length is read again.
  std::vector<PendingRemoval> removed;
  for (std::size_t i = 0; i < pendingDestroy.size(); ++i) {
    std::shared_ptr<ofxBox2dRect> shape = pendingDestroy[i].shape;
    shape->destroy();
    removed.push_back(std::move(pendingDestroy[i]));
  }
  pendingDestroy.clear();
  bool anyRef = false;
  for (const PendingRemoval& p : removed) anyRef = anyRef || p.L;
  if (anyRef) {
    Poco::FastMutex::ScopedLock lock(*luaStateLockInstance());
    for (const PendingRemoval& p : removed)
      if (p.L) luaL_unref(p.L, LUA_REGISTRYINDEX, p.dataRef);
  }
  removed.clear();
  box2d.update();
}

int TavoBox2d::setStartCallback(lua_State* L) {
  replaceCallback(startCallback, L);
  return 0;
}

int TavoBox2d::setEndCallback(lua_State* L) {
  replaceCallback(endCallback, L);
  return 0;
}

void TavoBox2d::contactStart(ofxBox2dContactArgs& c) {
  if (!startCallback.hasCallback) return;
  startCallback.callWithRegistryValues({dataOf(c.a), dataOf(c.b)}, "start contact callback error");
}

void TavoBox2d::contactEnd(ofxBox2dContactArgs& c) {
  if (!endCallback.hasCallback) return;
  const int a = dataOf(c.a), b = dataOf(c.b);
  if (a == 0 || b == 0) return;
  endCallback.callWithRegistryValues({a, b}, "end contact callback error");
}
