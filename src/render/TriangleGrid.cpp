#include "render/TriangleGrid.h"

#include <cmath>
#include <new>

#include "render/tavoSprite.h"
#include "script/ScriptArgs.h"
#include "toolkit/ofMath.h"
#include "toolkit/ofQuaternion.h"

void TriangleGrid::buildGrid(float a, float b) {
  const std::size_t total = triangles.size() + kTrianglesPerGrid;
  if (total > std::size_t(kMaxTriangles)) throw std::bad_alloc();
  // Room first (a failure keeps the triangles as they were), and room for
  // their vertices, so a draw never allocates.
  triangles.reserve(total);
  const std::size_t vertices = total * kVerticesPerTriangle;
  mesh.getVertices().reserve(vertices);
  mesh.getColors().reserve(vertices);
  mesh.getTexCoords().reserve(vertices);

  const float s = a + b;
  const double rowShift = double(s) * 1.5;
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      // Hexagon centres 3s apart along a row and 2.6s between rows; odd rows
      // shifted by 1.5s.
      const float cx = float(double(float(c) * s * 3.f) + rowShift * double(r % 2));
      const float cy = float(double(float(r) * s) * 2.6);
      for (int k = 0; k < 6; ++k) {
        const float theta = float(k * 60);
        const float rad = ofDegToRad(theta);
        triangles.push_back({cx + std::cos(rad) * s, cy + std::sin(rad) * s, a, theta + 60.f,
                             ofColor(255, 255, 255, 255), 0.f});
      }
    }
  }
}

void TriangleGrid::translate(float x, float y, float z) {
  const float by[3] = {x, y, z};
  float* row3 = matrix.getRow(3);
  for (int i = 0; i < 3; ++i) {
    if (by[i] == 0.f) continue;
    const float* row = matrix.getRow(i);
    for (int c = 0; c < 4; ++c) row3[c] += by[i] * row[c];
  }
}

void TriangleGrid::rotate(float degrees, float x, float y, float z) {
  ofQuaternion q;
  q.makeRotate(degrees, ofVec3f(x, y, z));
  if (q == ofQuaternion(0.f, 0.f, 0.f, 1.f)) return;
  ofMatrix4x4 turn;
  turn.setRotate(q);
  matrix.preMult(turn);
}

void TriangleGrid::scale(float x, float y, float z) {
  const float by[3] = {x, y, z};
  for (int i = 0; i < 3; ++i) {
    float* row = matrix.getRow(i);
    for (int c = 0; c < 4; ++c) row[c] *= by[i];
  }
}

void TriangleGrid::addParticle(int life, float x, float y, float vx, float vy, float push, float glow) {
  particleIndex = (particleIndex + 1) % kParticles;
  toParticle& p = particles[particleIndex];
  p.life = life;
  p.x = x;
  p.y = y;
  p.vx = vx;
  p.vy = vy;
  p.push = push;
  p.glow = glow;
}

void TriangleGrid::step(float fade) {
  // Every live particle moves before it acts. A triangle's result depends
  // only on the particles in slot order, so each triangle takes them all in
  // turn.
  const toParticle* active[kParticles];
  int n = 0;
  for (toParticle& p : particles) {
    if (p.life < 1) continue;
    p.life -= 1;
    p.x += p.vx;
    p.y += p.vy;
    active[n++] = &p;
  }
  if (n == 0) return;
  const double f = fade;
  for (toTriangle& t : triangles) {
    for (int i = 0; i < n; ++i) {
      const toParticle& p = *active[i];
      const float dx = p.x - t.x, dy = p.y - t.y;
      const float d = std::sqrt(dx * dx + dy * dy);
      const float d2 = d * d;  // through the root and back
      if (d2 == 0.f) continue;  // on the centre: no infinity reaches the mesh
      const float inv = 1.f / d2;
      const double level = std::fmin(255.0, double(t.color.a) + double(inv) * 255.0 * double(p.glow));
      t.color.a = colorChannel(f * level);  // wraps when fade is above 1
      t.radius = float(double(t.radius) + double(inv * p.push) * 3.0);
    }
  }
}

void TriangleGrid::build(const tavoSprite& s) {
  mesh.clear();
  // Every vertex samples one point: the top-right corner of the rectangle.
  const ofVec2f tex(s.texX + s.texWidth, s.texY);
  const ofMatrix4x4& m = matrix;
  for (toTriangle& t : triangles) {
    ofVec3f corner[3];
    for (int j = 0; j < 3; ++j) {
      const float phi = ofDegToRad(t.angle + float(120 * j));
      const float px = t.x + std::cos(phi) * t.radius, py = t.y + std::sin(phi) * t.radius;
      // A row vector with perspective division; p's z is 0.
      const float w = 1.f / (m(0, 3) * px + m(1, 3) * py + m(3, 3));
      corner[j] = ofVec3f((m(0, 0) * px + m(1, 0) * py + m(3, 0)) * w, (m(0, 1) * px + m(1, 1) * py + m(3, 1)) * w,
                          (m(0, 2) * px + m(1, 2) * py + m(3, 2)) * w);
    }
    const ofFloatColor c(t.color.r / 255.f, t.color.g / 255.f, t.color.b / 255.f, t.color.a / 255.f);
    // Repeated first and last corners: each triangle is its own piece of the strip.
    const ofVec3f* order[5] = {&corner[0], &corner[0], &corner[1], &corner[2], &corner[2]};
    for (const ofVec3f* v : order) {
      mesh.addVertex(*v);
      mesh.addTexCoord(tex);
      mesh.addColor(c);
    }
    t.color = ofColor(0, 0, 0, 0);
    t.radius = t.size;
  }
}
