/*
 * Flat-coloured triangles are stored in fixed slot arrays, one slot per triangle at index layer *
 * objectsPerLayer + slot, with nine floats of position and twelve bytes of colour. Rectangles
 * write two slots directly, while circles build 22 rim points from a cos/sin table and add a fan
 * through putTriangle. counts holds the filled slots per layer. Every add checks the layer, then
 * the room, and bakes in the colour set at that moment.
 */
#include "render/ShapeBatch.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <iostream>
#include <new>

// The limit keeps perLayer * 3 * layerCount within INT_MAX; e.g. 1000 objects in 10 layers gives
// 30000 vertices.
ShapeBatch::ShapeBatch(int perLayer, int layerCount) {
  // Every vertex index, the last layer's first one included, is a GL int.
  bool ok = perLayer >= 0 && layerCount >= 0 && perLayer <= INT_MAX / 3 &&
            (layerCount == 0 || perLayer * 3 <= INT_MAX / layerCount);
  if (ok) {
    // Nine floats are three vertices of x, y, z; twelve bytes are three vertices of RGBA.
    const std::size_t slots = std::size_t(perLayer) * std::size_t(layerCount);
    vertices.reset(new (std::nothrow) float[slots * 9]);
    colours.reset(new (std::nothrow) uint8_t[slots * 12]);
    // Only the counts are zeroed; vertex and colour data are written before they are drawn.
    counts.reset(new (std::nothrow) int[std::size_t(layerCount)]());
    lineWidths.reset(new (std::nothrow) int[std::size_t(layerCount)]);
    ok = vertices && colours && counts && lineWidths;
  }
  if (ok) {
    layers = layerCount;
    objectsPerLayer = perLayer;
    for (int l = 0; l < layers; ++l) lineWidths[l] = 1;
  } else {
    vertices.reset();
    colours.reset();
    counts.reset();
    lineWidths.reset();
    std::cerr << "RENDER ERROR: Cannot allocate " << layerCount << " layers of " << perLayer << " objects!"
              << std::endl;
  }

  // Angles summed in single precision, one step of 2 pi / 22 at a time.
  float angle = 0.f;
  // The table is filled even when allocation failed.
  for (int k = 0; k < circlePointCount; ++k) {
    circleTable[k][0] = cosf(angle);
    circleTable[k][1] = sinf(angle);
    angle += 0.28559932f;
  }
}

bool ShapeBatch::layerOk(int layer) const {
  if (layer >= 0 && layer < layers) [[likely]]
    return true;
  std::cerr << "RENDER ERROR: Bogus layer '" << layer << "'! Only " << layers << " layers compiled!" << std::endl;
  return false;
}

void ShapeBatch::overflow(int layer, const char* during) const {
  std::cerr << "RENDER ERROR: Layer " << layer << " over allocated! Max " << objectsPerLayer
            << " objects per layer! Ran out during " << during << " addition" << std::endl;
}

void ShapeBatch::setColor(int r, int g, int b, int a) {
  red = r;
  green = g;
  blue = b;
  alpha = a;
}

// Only the counts are reset; old triangles are overwritten by later adds.
void ShapeBatch::clear() {
  for (int l = 0; l < layers; ++l) counts[l] = 0;
}

// No room check is made here; addCircle checks before each call.
void ShapeBatch::putTriangle(int layer, const float* p0, const float* p1, const float* p2) {
  const std::size_t slot = slotIndex(layer, counts[layer]);
  float* v = vertices.get() + slot * 9;
  std::memcpy(v, p0, 3 * sizeof(float));
  std::memcpy(v + 3, p1, 3 * sizeof(float));
  std::memcpy(v + 6, p2, 3 * sizeof(float));
  const uint8_t c[4] = {uint8_t(red), uint8_t(green), uint8_t(blue), uint8_t(alpha)};
  uint8_t* out = colours.get() + slot * 12;
  std::memcpy(out, c, 4);
  std::memcpy(out + 4, c, 4);
  std::memcpy(out + 8, c, 4);
  counts[layer] += 1;
}

int ShapeBatch::addRect(float x, float y, float z, float w, float h, int layer) {
  if (!layerOk(layer)) [[unlikely]]
    return 0;
  int& count = counts[layer];
  // Strictly less: a rectangle that would exactly fill the layer is refused.
  if (!(count + 2 < objectsPerLayer)) [[unlikely]] {
    overflow(layer, "rect");
    return 0;
  }
  const std::size_t slot = slotIndex(layer, count);
  const float x2 = x + w, y2 = y + h;
  // Two triangles: (x, y) (x2, y) (x, y2) and (x2, y) (x, y2) (x2, y2).
  const float v[18] = {x, y, z, x2, y, z, x, y2, z, x2, y, z, x, y2, z, x2, y2, z};
  std::memcpy(vertices.get() + slot * 9, v, sizeof v);
  const uint8_t c[4] = {uint8_t(red), uint8_t(green), uint8_t(blue), uint8_t(alpha)};
  uint8_t* out = colours.get() + slot * 12;
  for (int i = 0; i < 6; ++i) std::memcpy(out + 4 * i, c, 4);
  count += 2;
  return 1;
}

int ShapeBatch::addCircle(float x, float y, float z, float size, int layer) {
  if (!layerOk(layer)) return 0;
  // The rim points are worked out before any room is checked.
  float points[circlePointCount][3];
  for (int k = 0; k < circlePointCount; ++k) {
    // The product in single precision, halving and sum in double.
    points[k][0] = float(double(x) + double(circleTable[k][0] * size) * 0.5);
    points[k][1] = float(double(y) + double(circleTable[k][1] * size) * 0.5);
    points[k][2] = z;
  }
  const float centre[3] = {x, y, z};
  // Triangle i joins rim point i, the previous one (point 21 for i = 0) and the centre, closing
  // the ring. With 5 free slots, 5 triangles go in, then the overflow line is printed and 0 is
  // returned.
  for (int i = 0; i < circlePointCount; ++i) {
    if (counts[layer] >= objectsPerLayer) {
      overflow(layer, "circle");
      return 0;
    }
    putTriangle(layer, points[i], points[i == 0 ? circlePointCount - 1 : i - 1], centre);
  }
  return 1;
}
