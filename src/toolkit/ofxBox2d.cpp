/*
 * Owns a Box2D world that turns its contacts into two events, and builds box bodies in it scaled
 * from pixels. init must run first: before it, setGravity and update do nothing. setup logs and
 * returns when handed the null world getWorld gives.
 */
#include "toolkit/ofxBox2d.h"

#include "toolkit/ofLog.h"

ofxBox2d::~ofxBox2d() { delete world; }

void ofxBox2d::init() {
  if (world) return;
  // Gravity stays zero until setGravity is called.
  world = new b2World(b2Vec2(0.0f, 0.0f));
  world->SetAllowSleeping(true);
  // Registering this routes the begin and end contact callbacks raised during Step into
  // contactStartEvents and contactEndEvents.
  world->SetContactListener(this);
  ofLogNotice("ofxBox2d:: - world created -");
}

void ofxBox2d::setGravity(float x, float y) {
  if (world) world->SetGravity(b2Vec2(x, y));
}

void ofxBox2d::update() {
  if (!world) return;
  // At 60 fps each call advances 1/60 s, however much real time has passed.
  world->Step(1.0f / fps, velocityIterations, positionIterations);
}

void ofxBox2d::BeginContact(b2Contact* contact) {
  ofxBox2dContactArgs args{contact->GetFixtureA(), contact->GetFixtureB()};
  contactStartEvents.notify(args);
}

void ofxBox2d::EndContact(b2Contact* contact) {
  ofxBox2dContactArgs args{contact->GetFixtureA(), contact->GetFixtureB()};
  contactEndEvents.notify(args);
}

void ofxBox2dRect::setPhysics(float d, float b, float f) {
  density = d;
  bounce = b;
  friction = f;
}

void ofxBox2dRect::setup(b2World* world, float x, float y, float hw, float hh) {
  if (!world) {
    ofLogNotice("- must have a valid world -");
    return;
  }
  b2BodyDef def;
  def.type = density == 0.0f ? b2_staticBody : b2_dynamicBody;
  // Pixels become metres: a centre at (300, 150) is (10, 5) at 30 pixels per metre, and SetAsBox
  // takes half-extents.
  def.position.Set(x / OFX_BOX2D_SCALE, y / OFX_BOX2D_SCALE);
  b2PolygonShape box;
  box.SetAsBox(hw / OFX_BOX2D_SCALE, hh / OFX_BOX2D_SCALE);
  fixture.shape = &box;
  fixture.density = density;
  fixture.restitution = bounce;
  fixture.friction = friction;
  body = world->CreateBody(&def);
  body->CreateFixture(&fixture);
  fixture.shape = nullptr;  // the box is gone after this call
}

void ofxBox2dRect::destroy() {
  if (!body) {
    ofLogError("- body is not defined -");
    ofLogNotice("- must have a valid world -");
    return;
  }
  body->GetWorld()->DestroyBody(body);
  body = nullptr;
}

ofVec2f ofxBox2dRect::getPosition() const {
  if (!body) return {};
  const b2Vec2& p = body->GetPosition();
  // Metres back to pixels, the reverse of the scaling in setup.
  return {p.x * OFX_BOX2D_SCALE, p.y * OFX_BOX2D_SCALE};
}
