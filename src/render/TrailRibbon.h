#pragma once
// A ribbon through the last N points added, free of Lua and GL. The points
// live in a fixed ring (each new one overwrites the oldest) and carry their
// own half-width, colour and velocity.
#include <vector>

#include "toolkit/ofColor.h"
#include "toolkit/ofMesh.h"

class tavoSprite;

struct TrailPoint {
  float x = 0.f, y = 0.f;
  float width = 0.f;  // half-width of the ribbon here
  ofColor color{255, 255, 255, 255};
  float vx = 0.f, vy = 0.f;
};

class TrailRibbon {
 public:
  // The largest ring whose ribbon (2N - 2 vertices) a layer count can hold.
  static constexpr int kMaxPoints = 0x40000000;

  // pointCount must be at least 1. A count above kMaxPoints, or one whose
  // storage cannot be allocated, throws std::bad_alloc.
  explicit TrailRibbon(int pointCount);

  // The slot at head takes the point with the current colour and velocity.
  void addPoint(float x, float y, float width);
  void update();
  void modWidth(float factor);
  // The ribbon into the mesh, from the second-newest point back to the
  // second-oldest, offset and scaled: (p - offset) x scale.
  void build(const tavoSprite& sprite, float offsetX, float offsetY, float scale);

  int getHead() const { return head; }
  const std::vector<TrailPoint>& getPoints() const { return points; }
  const ofMesh& getMesh() const { return mesh; }

  ofColor color{255, 255, 255, 255};
  float velocityX = 0.f, velocityY = 0.f;

 private:
  // Both sides of ring position j (A at +90 degrees, B at -90), with their
  // texture x and colour.
  struct Sides {
    ofVec3f a, b;
    float u;
    ofFloatColor color;
  };
  Sides sidesOf(const tavoSprite& s, int j) const;

  std::vector<TrailPoint> points;
  int pointCount;
  int head = 0;
  ofMesh mesh;
};
