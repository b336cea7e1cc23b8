/*
 * Keeps a list of textured quads, each with its current corners and a stored copy, and moves them
 * all at once. The transforms rewrite only the current corners. storeTransform copies them to the
 * stored shape and resetTransform copies that shape back, while matrix does both in one step. draw
 * reads the current corners, the group position, scroll factor and tint, and adds one corner tile
 * per quad to a sprite batch.
 */
#include "render/QuadGroup.h"

#include <cmath>
#include <cstring>

#include "render/SpriteBatch.h"
#include "render/tavoSprite.h"
#include "toolkit/ofTruncate.h"

// Velocity and spin are zeroed so that no field of the new quad is left unset.
void QuadGroup::addCorners(const tavoSprite* sprite, const float corners[8], const ofColor& c, bool flag) {
  ogObject o;
  std::memcpy(o.corners, corners, sizeof o.corners);
  std::memcpy(o.storedCorners, corners, sizeof o.storedCorners);
  o.velocity[0] = o.velocity[1] = 0.f;
  o.spin = 0.f;
  o.colour = c;
  o.sprite = sprite;
  o.flag = flag;
  objects.push_back(o);
}

void QuadGroup::storeTransform() {
  for (ogObject& o : objects) std::memcpy(o.storedCorners, o.corners, sizeof o.corners);
}

void QuadGroup::resetTransform() {
  for (ogObject& o : objects) std::memcpy(o.corners, o.storedCorners, sizeof o.corners);
}

// Scales about the origin, not about the group or each quad, and leaves the stored shape alone.
void QuadGroup::scale(float sx, float sy) {
  for (ogObject& o : objects)
    for (int k = 0; k < 8; k += 2) {
      o.corners[k] *= sx;
      o.corners[k + 1] *= sy;
    }
}

void QuadGroup::matrix(float a, float b, float c, float d, float e, float f) {
  for (ogObject& o : objects) {
    for (int k = 0; k < 8; k += 2) {
      const float x = o.corners[k], y = o.corners[k + 1];
      o.corners[k] = a * x + b * y + c;
      o.corners[k + 1] = d * x + e * y + f;
    }
    // Because the result is stored, a resetTransform after matrix returns to the transformed
    // shape, not the earlier one.
    std::memcpy(o.storedCorners, o.corners, sizeof o.corners);
  }
}

void QuadGroup::rotate(float angle) {
  const float c = cosf(angle), s = sinf(angle);
  for (ogObject& o : objects)
    for (int k = 0; k < 8; k += 2) {
      const float x = o.corners[k], y = o.corners[k + 1];
      o.corners[k] = x * c - y * s;
      o.corners[k + 1] = x * s + y * c;
    }
}

void QuadGroup::rotateAround(float angle, float px, float py) {
  const float c = cosf(angle), s = sinf(angle);
  for (ogObject& o : objects)
    for (int k = 0; k < 8; k += 2) {
      // Each corner is moved to the pivot, rotated, then moved back: a quarter turn about (1, 0)
      // takes the corner (2, 0) to (1, 1).
      const float dx = o.corners[k] - px, dy = o.corners[k + 1] - py;
      o.corners[k] = dx * c - dy * s + px;
      o.corners[k + 1] = dx * s + dy * c + py;
    }
}

void QuadGroup::translate(float dx, float dy) {
  for (ogObject& o : objects)
    for (int k = 0; k < 8; k += 2) {
      o.corners[k] += dx;
      o.corners[k + 1] += dy;
    }
}

int QuadGroup::minOf(int axis) const {
  if (objects.empty()) return 0;
  // The running value is truncated at every step: x corners of 3.7 and -1.2 give 3 first, then
  // trunc(-1.2) = -1.
  int v = truncToInt(objects.front().corners[axis]);
  for (const ogObject& o : objects)
    for (int k = axis; k < 8; k += 2) v = truncToInt(std::fmin(double(v), double(o.corners[k])));
  return v;
}

int QuadGroup::maxOf(int axis) const {
  // The maximum starts from 0 rather than from the first corner, so corners at -5 and -2 give 0.
  int v = 0;
  for (const ogObject& o : objects)
    for (int k = axis; k < 8; k += 2) v = truncToInt(std::fmax(double(v), double(o.corners[k])));
  return v;
}

void QuadGroup::setColor(float r, float g, float b, float a) {
  // With a = 128 the stored alpha is about 0.502, and r = 255 is stored as about 0.502.
  const float A = float(a / 255.0);
  colour.r = float(r / 255.0 * A);
  colour.g = float(g / 255.0 * A);
  colour.b = float(b / 255.0 * A);
  colour.a = A;
}

void QuadGroup::draw(SpriteBatch* batch, float cx, float cy, float zoom) {
  camera[0] = cx;
  camera[1] = cy;
  camera[2] = 0.f;
  // The camera is recorded even when there is no batch to draw into.
  if (!batch) return;
  // With scroll factor 1 the group moves fully with camera and zoom; with 0
  // it ignores both.
  const float ox = position[0] - camera[0] * scrollFactor[0];
  const float oy = position[1] - camera[1] * scrollFactor[1];
  // Zoom is weighted by the scroll factor: a factor of 0.5 at zoom 2 scales by 1.5. The offset is
  // added before scaling, so scaling is about the origin.
  const float sx = 1.f + scrollFactor[0] * (zoom - 1.f);
  const float sy = 1.f + scrollFactor[1] * (zoom - 1.f);
  const float gr = colour.r, gg = colour.g, gb = colour.b, ga = colour.a;
  for (const ogObject& o : objects) {
    const float* c = o.corners;
    const float A = o.colour.a;
    // A quad channel of 200 with alpha 128 and a tint of 1 gives trunc(200 * 128 / 255) = 100.
    const int r = truncToInt(float(o.colour.r) * gr * A / 255.f);
    const int g = truncToInt(float(o.colour.g) * gg * A / 255.f);
    const int b = truncToInt(float(o.colour.b) * gb * A / 255.f);
    const int a = truncToInt(A * ga);
    batch->addCornerTile(*o.sprite, (c[0] + ox) * sx, (c[1] + oy) * sy, 0.f, (c[2] + ox) * sx, (c[3] + oy) * sy, 0.f,
                         (c[4] + ox) * sx, (c[5] + oy) * sy, 0.f, (c[6] + ox) * sx, (c[7] + oy) * sy, 0.f, 0, 0, r,
                         g, b, a);
  }
}
