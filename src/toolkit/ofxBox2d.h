#pragma once
// The toolkit's Box2D wrapper, as far as the engine uses it: a world that
// steps at a fixed frame rate and raises contact events, and a rectangle body.
// Script units are pixels; Box2D's are metres.
#include <box2d/box2d.h>

#include "toolkit/ofEvents.h"
#include "toolkit/ofVectorMath.h"

constexpr float OFX_BOX2D_SCALE = 30.0f;  // pixels per metre

// The two fixtures of a contact, in Box2D's order.
struct ofxBox2dContactArgs {
  b2Fixture* a = nullptr;
  b2Fixture* b = nullptr;
};

class ofxBox2d : public b2ContactListener {
 public:
  ofxBox2d() = default;
  // Destroys the world with every body in it; raises no contact events.
  ~ofxBox2d() override;
  ofxBox2d(const ofxBox2d&) = delete;
  ofxBox2d& operator=(const ofxBox2d&) = delete;

  // Creates the world (sleeping allowed) with this as its contact listener.
  void init();
  void setGravity(float x, float y);
  void setFPS(float frameRate) { fps = frameRate; }
  // One step of 1 / fps seconds, when the world exists. Contact events are
  // raised from inside it, on this thread.
  void update();
  b2World* getWorld() const { return world; }

  void BeginContact(b2Contact* contact) override;
  void EndContact(b2Contact* contact) override;

  ofEvent<ofxBox2dContactArgs> contactStartEvents;
  ofEvent<ofxBox2dContactArgs> contactEndEvents;
  float fps = 60.0f;
  int velocityIterations = 40;
  int positionIterations = 20;

 private:
  b2World* world = nullptr;
};

// A box body: static when its density is exactly 0, dynamic otherwise.
class ofxBox2dRect {
 public:
  ofxBox2dRect() = default;
  // Leaves the body alone: its world owns it (destroy removes it).
  ~ofxBox2dRect() = default;
  ofxBox2dRect(const ofxBox2dRect&) = delete;
  ofxBox2dRect& operator=(const ofxBox2dRect&) = delete;

  void setPhysics(float density, float bounce, float friction);
  // The body centred on (x, y) with half-extents (hw, hh), pixels. The world
  // must not be stepping.
  void setup(b2World* world, float x, float y, float hw, float hh);
  // Removes the body from its world; a shape without one only logs.
  void destroy();
  // The centre in pixels.
  ofVec2f getPosition() const;

  b2Body* body = nullptr;
  b2FixtureDef fixture;  // its isSensor is read at set-up
  float density = 0, bounce = 0, friction = 0;
};
