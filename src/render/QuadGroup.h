#pragma once
#include <cstddef>
#include <vector>

#include "toolkit/ofColor.h"

class SpriteBatch;
class tavoSprite;

// One free-form quad of a group.
struct ogObject {
  float corners[8];        // x0 y0 x1 y1 x2 y2 x3 y3, in the order given
  float storedCorners[8];  // the remembered shape
  float velocity[2];       // unread
  float spin;              // unread
  ofColor colour;
  const tavoSprite* sprite;
  bool flag;  // unread
};

// Free-form textured quads transformed together and drawn through a sprite
// batch with a camera offset, a per-axis scroll factor and a zoom.
// Transforms change the corners in place; nothing allocates but adding.
class QuadGroup {
 public:
  // Appends a quad; its corners are also its stored shape.
  void addCorners(const tavoSprite* sprite, const float corners[8], const ofColor& colour, bool flag);

  void storeTransform();
  void resetTransform();
  void scale(float sx, float sy);
  // x' = a x + b y + c, y' = d x + e y + f; the result becomes the stored shape.
  void matrix(float a, float b, float c, float d, float e, float f);
  // About the origin, radians.
  void rotate(float angle);
  void rotateAround(float angle, float px, float py);
  void translate(float dx, float dy);

  // Whole numbers over every current corner, truncated toward zero at each
  // step; the maxima never fall below 0 and an empty group gives 0.
  int getMinX() const { return minOf(0); }
  int getMinY() const { return minOf(1); }
  int getMaxX() const { return maxOf(0); }
  int getMaxY() const { return maxOf(1); }
  std::size_t getCount() const { return objects.size(); }

  // The group tint from 0-255 channels, stored premultiplied by alpha.
  void setColor(float r, float g, float b, float a);
  void setPosition(float x, float y) {
    position[0] = x;
    position[1] = y;
    position[2] = 0.f;
  }
  void setScrollFactor(float x, float y) {
    scrollFactor[0] = x;
    scrollFactor[1] = y;
  }

  // Adds every quad to layer 0 of the batch, seen from camera (cx, cy) at
  // zoom, tinted and premultiplied by each quad's alpha. Without a batch the
  // camera is remembered and nothing is drawn.
  void draw(SpriteBatch* batch, float cx, float cy, float zoom);

  void reserve(std::size_t n) { objects.reserve(n); }
  const ogObject& object(std::size_t i) const { return objects[i]; }

  float camera[3] = {0.f, 0.f, 0.f};
  float position[3] = {0.f, 0.f, 0.f};
  float scrollFactor[2] = {1.f, 1.f};
  float repulsor[2] = {0.f, 0.f};  // unread
  ofFloatColor colour{1.f, 1.f, 1.f, 1.f};
  float repulsorPower = 0.f;  // unread
  bool exploding = false;     // unread

 private:
  int minOf(int axis) const;
  int maxOf(int axis) const;

  std::vector<ogObject> objects;
};
