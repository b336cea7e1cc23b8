#pragma once
#include <lua.hpp>

#include <memory>
#include <vector>

#include "physics/QelComponent.h"
#include "script/ScriptBinding.h"
#include "script/ScriptCallback.h"
#include "toolkit/ofxBox2d.h"

// A physics world: steps once per frame while it is in the ComponentList and
// reports contact starts and ends to two script callbacks, each with the
// script data of the two bodies. Gravity 0; steps of 1/30 s at 40 velocity
// and 20 position iterations; 30 pixels per metre.
class TavoBox2d : public QelComponent {
 public:
  explicit TavoBox2d(lua_State* L);
  // Releases the callbacks and the queued data references, then destroys the
  // world with every body in it. Runs in the collector, with the lock held.
  ~TavoBox2d() override;

  // Removes the queued bodies, then steps once. Runs without luaStateLock; the
  // contact handlers take it for each script call.
  void update() override;

  int setStartCallback(lua_State* L);
  int setEndCallback(lua_State* L);

  void contactStart(ofxBox2dContactArgs& contact);
  void contactEnd(ofxBox2dContactArgs& contact);

  // A body waiting for removal, with the data reference its Box2D body still
  // carries: released once the body is gone, so the end contacts raised by
  // the removal pass the body's own table.
  struct PendingRemoval {
    std::shared_ptr<ofxBox2dRect> shape;
    int dataRef = LUA_NOREF;
    lua_State* L = nullptr;
  };
  void queueRemoval(std::shared_ptr<ofxBox2dRect> shape, int dataRef, lua_State* L);
  // Inside Step (contact callbacks included): bodies cannot be added, moved
  // or removed.
  bool isStepping() const { return box2d.getWorld()->IsLocked(); }

  ofxBox2d box2d;
  ScriptCallback startCallback;
  ScriptCallback endCallback;
  std::vector<PendingRemoval> pendingDestroy;

  static const char className[];
  static const ScriptBinding<TavoBox2d>::MemberEntry methods[];
};
