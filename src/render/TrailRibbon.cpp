#include "render/TrailRibbon.h"

#include <array>
#include <cmath>
#include <new>

#include "render/tavoSprite.h"

namespace {
// The ribbon's vertex count for a ring of n.
std::size_t ribbonSize(int n) { return n >= 4 ? 2 * std::size_t(n) - 2 : 4; }

// A byte channel as a float channel: c / 255, looked up.
const float* unitChannels() {
  static const auto table = [] {
    std::array<float, 256> t{};
    for (int c = 0; c < 256; ++c) t[std::size_t(c)] = float(c) / 255.f;
    return t;
  }();
  return table.data();
}
}  // namespace

TrailRibbon::TrailRibbon(int n) : pointCount(n) {
  if (n < 1 || n > kMaxPoints) throw std::bad_alloc();
  points.resize(std::size_t(n));
  // Room for the ribbon now: a draw never allocates.
  const std::size_t size = ribbonSize(n);
  mesh.getVertices().reserve(size);
  mesh.getColors().reserve(size);
  mesh.getTexCoords().reserve(size);
}

void TrailRibbon::addPoint(float x, float y, float width) {
  TrailPoint& p = points[std::size_t(head)];
  p.x = x;
  p.y = y;
  p.width = width;
  p.color = color;
  p.vx = velocityX;
  p.vy = velocityY;
  head = (head + 1) % pointCount;
}

void TrailRibbon::update() {
  for (TrailPoint& p : points) {
    p.x += p.vx;
    p.y += p.vy;
  }
}

void TrailRibbon::modWidth(float factor) {
  for (TrailPoint& p : points) p.width *= factor;
}

TrailRibbon::Sides TrailRibbon::sidesOf(const tavoSprite& s, int j) const {
  // Ring positions run from -1 (a ring of one) to 2n - 3: the slot without a
  // division.
  const int n = pointCount;
  const int i = j >= n ? j - n : (j < 0 ? j + n : j);
  const TrailPoint& p = points[std::size_t(i)];
  const TrailPoint& q = points[std::size_t(i + 1 == n ? 0 : i + 1)];  // the next newer point
  float dx = q.x - p.x, dy = q.y - p.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (length > 0.f) {
    dx /= length;
    dy /= length;
  }
  Sides out;
  out.a = ofVec3f(p.x - dy * p.width, p.y + dx * p.width, 0.f);  // d turned by +90 degrees
  out.b = ofVec3f(p.x + dy * p.width, p.y - dx * p.width, 0.f);  // and by -90 degrees
  out.u = s.texX + s.texWidth * float(j & 1);                     // edges alternate with the parity of j
  const float* unit = unitChannels();
  out.color = ofFloatColor(unit[p.color.r], unit[p.color.g], unit[p.color.b], unit[p.color.a]);
  return out;
}

void TrailRibbon::build(const tavoSprite& s, float offsetX, float offsetY, float scale) {
  // The mesh keeps its size from one draw to the next: every vertex is
  // written in place.
  const std::size_t count = ribbonSize(pointCount);
  mesh.getVertices().resize(count);
  mesh.getTexCoords().resize(count);
  mesh.getColors().resize(count);
  ofVec3f* v = mesh.getVertices().data();
  ofVec2f* t = mesh.getTexCoords().data();
  ofFloatColor* c = mesh.getColors().data();
  const float top = s.texY, bottom = s.texY + s.texHeight;
  std::size_t w = 0;
  const auto put = [&](const Sides& at, bool sideA) {
    const ofVec3f& p = sideA ? at.a : at.b;
    v[w] = ofVec3f((p.x - offsetX) * scale, (p.y - offsetY) * scale, 0.f);
    t[w] = ofVec2f(at.u, sideA ? top : bottom);
    c[w] = at.color;
    ++w;
  };
  // Ring positions count from head, from the second-newest point back to the
  // second-oldest; the newest only gives the direction at the second-newest.
  int k = pointCount - 2;
  Sides at = sidesOf(s, head + k);
  put(at, false);
  put(at, false);
  for (; k >= 2; --k) {
    if (k != pointCount - 2) at = sidesOf(s, head + k);
    put(at, true);
    put(at, false);
  }
  if (k != pointCount - 2) at = sidesOf(s, head + k);
  put(at, true);
  put(at, true);

  // The repeated ends join the ribbon to its neighbours in the strip.
  v[0].x = v[1].x;
  v[0].y = v[1].y;
  v[count - 1].x = v[count - 2].x;
  v[count - 1].y = v[count - 2].y;
}
