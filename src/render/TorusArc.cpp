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
  mesh.clear();
  if (resolution < 1) return false;
  const int n = resolution;
  const float R = outerSize, r = innerSize;
  const float tx = s.texX, ty = s.texY, tw = s.texWidth, th = s.texHeight;
  const ofFloatColor c(color.r / 255.f, color.g / 255.f, color.b / 255.f, color.a / 255.f);
  const auto add = [&](float px, float py, float u, float v) {
    mesh.addVertex(ofVec3f(px, py, 0.f));
    mesh.addTexCoord(ofVec2f(u, v));
    mesh.addColor(c);
  };
  const ofVec3f& first = ringPoints.getVertex(0);
  add(x + first.x * R, y + first.y * R, tx, ty);  // joins the strip before
  for (int i = 0; i <= n; ++i) {
    const ofVec3f& p = ringPoints.getVertex(std::size_t(i));
    const float u = tx + tw * float(i % 2);  // even points left, odd points right
    add(x + p.x * R, y + p.y * R, u, ty);
    add(x + p.x * r, y + p.y * r, u, ty + th);
  }
  const ofVec3f& last = ringPoints.getVertex(std::size_t(n));
  add(x + last.x * r, y + last.y * r, tx + tw * float(n % 2), ty + th);  // joins the strip after
  return true;
}
