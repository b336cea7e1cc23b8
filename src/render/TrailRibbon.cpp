#include "render/TrailRibbon.h"

#include <cmath>
#include <new>

#include "render/tavoSprite.h"

namespace {
// The ribbon's vertex count for a ring of n.
std::size_t ribbonSize(int n) { return n >= 4 ? 2 * std::size_t(n) - 2 : 4; }

// A ring position (which may be -1 for a ring of one) as a slot, 0 to n - 1.
int slotOf(int j, int n) {
  const int i = j % n;
  return i < 0 ? i + n : i;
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

void TrailRibbon::addSide(const tavoSprite& s, int j, bool sideA) {
  const int n = pointCount;
  const int i = slotOf(j, n);
  const TrailPoint& p = points[std::size_t(i)];
  const TrailPoint& q = points[std::size_t((i + 1) % n)];  // the next newer point
  float dx = q.x - p.x, dy = q.y - p.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (length > 0.f) {
    dx /= length;
    dy /= length;
  }
  const float u = s.texX + s.texWidth * float(slotOf(j, 2));  // edges alternate with the parity of j
  if (sideA)
    mesh.addVertex(ofVec3f(p.x - dy * p.width, p.y + dx * p.width, 0.f));
  else
    mesh.addVertex(ofVec3f(p.x + dy * p.width, p.y - dx * p.width, 0.f));
  mesh.addTexCoord(ofVec2f(u, sideA ? s.texY : s.texY + s.texHeight));
  mesh.addColor(ofFloatColor(p.color.r / 255.f, p.color.g / 255.f, p.color.b / 255.f, p.color.a / 255.f));
}

void TrailRibbon::build(const tavoSprite& s, float offsetX, float offsetY, float scale) {
  mesh.clear();
  // Ring positions count from head; the newest point only gives the direction
  // at the second-newest, and the oldest is not used.
  int k = pointCount - 2;
  addSide(s, head + k, false);
  addSide(s, head + k, false);
  for (; k >= 2; --k) {
    addSide(s, head + k, true);
    addSide(s, head + k, false);
  }
  addSide(s, head + k, true);
  addSide(s, head + k, true);

  std::vector<ofVec3f>& v = mesh.getVertices();
  for (ofVec3f& p : v) {
    p.x = (p.x - offsetX) * scale;
    p.y = (p.y - offsetY) * scale;
  }
  // The repeated ends join the ribbon to its neighbours in the strip.
  v.front().x = v[1].x;
  v.front().y = v[1].y;
  v.back().x = v[v.size() - 2].x;
  v.back().y = v[v.size() - 2].y;
}
