#include "render/TriangleGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render/tavoSprite.h"
#include "toolkit/ofMath.h"
#include "toolkit/ofQuaternion.h"
#include "toolkit/ofTruncate.h"

namespace {
// Room for at least `needed` elements, at least doubling (up to `most`) when
// it has to grow: grids added one call at a time are copied a logarithmic
// number of times, not once per call.
template <typename T>
void reserveGrowing(std::vector<T>& v, std::size_t needed, std::size_t most) {
  if (needed <= v.capacity()) return;
  v.reserve(std::max(needed, std::min(v.capacity() * 2, most)));
}
}  // namespace

void TriangleGrid::buildGrid(float a, float b) {
  const std::size_t total = triangles.size() + kTrianglesPerGrid;
  if (total > std::size_t(kMaxTriangles)) throw std::bad_alloc();
  // Room first (a failure keeps the triangles as they were), and room for
  // their vertices, so a draw never allocates.
  reserveGrowing(triangles, total, std::size_t(kMaxTriangles));
  const std::size_t vertices = total * kVerticesPerTriangle;
  const std::size_t mostVertices = std::size_t(kMaxTriangles) * kVerticesPerTriangle;
  reserveGrowing(mesh.getVertices(), vertices, mostVertices);
  reserveGrowing(mesh.getColors(), vertices, mostVertices);
  reserveGrowing(mesh.getTexCoords(), vertices, mostVertices);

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

namespace {

// One particle acting on one triangle.
inline void act(toTriangle& t, const toParticle& p, double fade) {
  const float dx = p.x - t.x, dy = p.y - t.y;
  const float d = std::sqrt(dx * dx + dy * dy);
  const float d2 = d * d;  // through the root and back
  if (d2 == 0.f) [[unlikely]]
    return;  // on the centre: no infinity reaches the mesh
  const float inv = 1.f / d2;
  const double raised = double(t.color.a) + double(inv) * 255.0 * double(p.glow);
  const double level = raised < 255.0 ? raised : 255.0;  // fmin: NaN gives 255 too
  t.color.a = colorChannel(fade * level);                // wraps when fade is above 1
  t.radius = float(double(t.radius) + double(inv * p.push) * 3.0);
}

#if defined(__SSE2__)
// The same steps for four triangles at once, lane by lane in the same
// precisions, so the results are identical.
inline void actOnFour(toTriangle* t, const toParticle& p, __m128d fade) {
  const __m128 dx = _mm_sub_ps(_mm_set1_ps(p.x), _mm_setr_ps(t[0].x, t[1].x, t[2].x, t[3].x));
  const __m128 dy = _mm_sub_ps(_mm_set1_ps(p.y), _mm_setr_ps(t[0].y, t[1].y, t[2].y, t[3].y));
  const __m128 d = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)));
  const __m128 d2 = _mm_mul_ps(d, d);
  const int keep = _mm_movemask_ps(_mm_cmpneq_ps(d2, _mm_setzero_ps()));
  if (!keep) return;
  const __m128 inv = _mm_div_ps(_mm_set1_ps(1.f), d2);
  const __m128 pushed = _mm_mul_ps(inv, _mm_set1_ps(p.push));

  const __m128d glow = _mm_set1_pd(double(p.glow)), cap = _mm_set1_pd(255.0), three = _mm_set1_pd(3.0);
  const __m128d big = _mm_set1_pd(2147483647.0);
  alignas(16) int alpha[4];
  alignas(16) float radius[4];
  for (int half = 0; half < 2; ++half) {
    const toTriangle* h = t + 2 * half;
    const __m128 inv2 = half ? _mm_movehl_ps(inv, inv) : inv;
    const __m128 pushed2 = half ? _mm_movehl_ps(pushed, pushed) : pushed;
    const __m128d raised = _mm_add_pd(_mm_setr_pd(double(h[0].color.a), double(h[1].color.a)),
                                      _mm_mul_pd(_mm_mul_pd(_mm_cvtps_pd(inv2), cap), glow));
    const __m128d v = _mm_mul_pd(fade, _mm_min_pd(raised, cap));  // min: NaN gives 255, as above
    // Truncated: NaN and values out of range come out as INT_MIN (low byte
    // 0, as the shared conversion gives for NaN and the low end); the high
    // end saturates to INT_MAX, whose low byte is 255.
    // The two 64-bit masks of the high end moved to the 32-bit lanes 0 and 1,
    // where the truncated values are.
    const __m128i high = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmpge_pd(v, big)), _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i whole = _mm_or_si128(_mm_cvttpd_epi32(v), _mm_and_si128(high, _mm_set1_epi32(0xff)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(alpha + 2 * half), whole);
    const __m128d grown = _mm_add_pd(_mm_setr_pd(double(h[0].radius), double(h[1].radius)),
                                     _mm_mul_pd(_mm_cvtps_pd(pushed2), three));
    _mm_storel_pi(reinterpret_cast<__m64*>(radius + 2 * half), _mm_cvtpd_ps(grown));
  }
  for (int i = 0; i < 4; ++i) {
    if (!(keep & (1 << i))) continue;
    t[i].color.a = static_cast<uint8_t>(alpha[i]);
    t[i].radius = radius[i];
  }
}
#endif

}  // namespace

void TriangleGrid::step(float fade) {
  const double f = fade;
  const std::size_t n = triangles.size();
  for (toParticle& p : particles) {
    if (p.life < 1) continue;
    p.life -= 1;
    p.x += p.vx;  // it moves before it acts
    p.y += p.vy;
    // Triangles are independent of each other: only the order of particles
    // matters to each.
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128d fade2 = _mm_set1_pd(f);
    for (; i + 4 <= n; i += 4) actOnFour(&triangles[i], p, fade2);
#endif
    for (; i < n; ++i) act(triangles[i], p, f);
  }
}

void TriangleGrid::build(const tavoSprite& s) {
  // The mesh keeps its size from one draw to the next: every vertex is
  // written in place (the room was reserved with the triangles).
  const std::size_t count = triangles.size() * kVerticesPerTriangle;
  mesh.getVertices().resize(count);
  mesh.getTexCoords().resize(count);
  mesh.getColors().resize(count);
  ofVec3f* out = mesh.getVertices().data();
  ofVec2f* tex = mesh.getTexCoords().data();
  ofFloatColor* col = mesh.getColors().data();
  // Every vertex samples one point: the top-right corner of the rectangle.
  const ofVec2f texPoint(s.texX + s.texWidth, s.texY);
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
    // Repeated first and last corners: each triangle is its own piece of the strip.
    out[0] = corner[0];
    out[1] = corner[0];
    out[2] = corner[1];
    out[3] = corner[2];
    out[4] = corner[2];
    const ofFloatColor c(t.color.r / 255.f, t.color.g / 255.f, t.color.b / 255.f, t.color.a / 255.f);
    for (int k = 0; k < kVerticesPerTriangle; ++k) {
      tex[k] = texPoint;
      col[k] = c;
    }
    out += kVerticesPerTriangle;
    tex += kVerticesPerTriangle;
    col += kVerticesPerTriangle;
    t.color = ofColor(0, 0, 0, 0);
    t.radius = t.size;
  }
}
