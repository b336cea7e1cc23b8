#include "render/TorusArc.h"

#include <cmath>
#include <new>
#include <utility>

#include "render/tavoSprite.h"
#include "toolkit/ofMath.h"

namespace {
void reserveMesh(ofMesh& mesh, std::size_t n, bool colors) {
  mesh.getVertices().reserve(n);
  if (colors) {
    mesh.getColors().reserve(n);
    mesh.getTexCoords().reserve(n);
  }
}
}  // namespace

TorusArc::TorusArc() { setResolution(20); }

void TorusArc::setResolution(int n) {
  if (n > kMaxResolution) throw std::bad_alloc();
  if (n >= 1) {
    // Room first, so a failure leaves everything as it was and a draw never
    // allocates.
    const std::size_t points = std::size_t(n) + 1, band = 2 * std::size_t(n) + 4;
    const bool growRing = ringPoints.getVertices().capacity() < points;
    const bool growMesh = mesh.getVertices().capacity() < band;
    ofMesh newRing, newMesh;
    if (growRing) reserveMesh(newRing, points, false);
    if (growMesh) reserveMesh(newMesh, band, true);
    if (growRing) ringPoints = std::move(newRing);
    if (growMesh) mesh = std::move(newMesh);
  }
  resolution = n;
  rebuildRing();
}

void TorusArc::setArc(float startDegrees, float endDegrees) {
  arcStart = startDegrees;
  arcEnd = endDegrees;
  rebuildRing();
}

void TorusArc::rebuildRing() {
  ringPoints.clear();
  if (resolution < 1) return;  // 0 would divide 0 by 0
  const float a = ofDegToRad(arcStart), b = ofDegToRad(arcEnd);
  for (int i = 0; i <= resolution; ++i) {
    const float t = float(i) / float(resolution);
    const float angle = t * (b - a) + a;
    ringPoints.addVertex(ofVec3f(std::cos(angle), std::sin(angle), 0.f));
  }
}

bool TorusArc::build(const tavoSprite& s) {
  if (resolution < 1) {
    mesh.clear();
    return false;
  }
  const int n = resolution;
  // The mesh keeps its size from one draw to the next: every vertex is
  // written in place (the room was reserved with the resolution).
  const std::size_t count = 2 * std::size_t(n) + 4;
  mesh.getVertices().resize(count);
  mesh.getTexCoords().resize(count);
  mesh.getColors().resize(count);
  ofVec3f* v = mesh.getVertices().data();
  ofVec2f* t = mesh.getTexCoords().data();
  ofFloatColor* c = mesh.getColors().data();
  const float R = outerSize, r = innerSize;
  const float tx = s.texX, ty = s.texY, tw = s.texWidth, th = s.texHeight;
  const ofFloatColor tint(color.r / 255.f, color.g / 255.f, color.b / 255.f, color.a / 255.f);
  std::size_t w = 0;
  const auto add = [&](float px, float py, float u, float vt) {
    v[w] = ofVec3f(px, py, 0.f);
    t[w] = ofVec2f(u, vt);
    c[w] = tint;
    ++w;
  };
  const ofVec3f* ring = &ringPoints.getVertex(0);
  add(x + ring[0].x * R, y + ring[0].y * R, tx, ty);  // joins the strip before
  for (int i = 0; i <= n; ++i) {
    const ofVec3f& p = ring[i];
    const float u = tx + tw * float(i & 1);  // even points left, odd points right
    add(x + p.x * R, y + p.y * R, u, ty);
    add(x + p.x * r, y + p.y * r, u, ty + th);
  }
  add(x + ring[n].x * r, y + ring[n].y * r, tx + tw * float(n & 1), ty + th);  // joins the strip after
  return true;
}
