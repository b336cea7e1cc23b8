/*
 * Computes simplex noise in one to four dimensions. Each public entry checks its inputs, and the
 * matching noiseN skews the point onto a lattice and finds the simplex around it. It then sums one
 * falloff-weighted gradient per corner, and toUnit maps the sum to 0..1. Corner gradients come
 * from hashing integer lattice coordinates through the shared permutation table, so a point always
 * gives the same value and no state changes between calls.
 */
#include "toolkit/ofNoise.h"

#include <cmath>
#include <cstdint>

namespace {

// Perlin's permutation of 0..255; indexed modulo 256, so sums of a lattice
// coordinate and an earlier lookup need no doubled table.
const uint8_t kPerm[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180,
};

// Masking with 255 keeps the index in range for negative coordinates too: -1 & 255 is 255, so the
// lattice repeats every 256 cells.
inline int perm(int64_t i) { return kPerm[i & 255]; }

// Beyond this magnitude the lattice index would not fit; such inputs (and NaN
// and infinities) are treated as a lattice point.
bool usable(float v) { return std::fabs(v) < 1e18f; }

// Floors in double so that float inputs within the usable limit become exact int64 lattice
// indices; 2.0 gives 2 and -0.5 gives -1.
inline int64_t fastFloor(float v) { return static_cast<int64_t>(std::floor(double(v))); }

// Gradients: the hash picks a direction, the result is its dot product with
// the offset from the lattice vertex.
float grad1(int hash, float x) {
  // Bit 3 picks the sign and the low three bits the magnitude: hash 11 gives h 11, g = 1 + 3 = 4,
  // then -4.
  const int h = hash & 15;
  float g = 1.0f + float(h & 7);  // 1..8
  if (h & 8) g = -g;
  return g * x;
}

float grad2(int hash, float x, float y) {
  // Eight directions: bit 2 swaps which offset counts once and which counts twice, and bits 0 and
  // 1 flip their signs.
  const int h = hash & 7;
  const float u = h < 4 ? x : y;
  const float v = h < 4 ? y : x;
  return ((h & 1) ? -u : u) + ((h & 2) ? -2.0f * v : 2.0f * v);
}

float grad3(int hash, float x, float y, float z) {
  const int h = hash & 15;  // the 12 edge midpoints of a cube, 4 repeated
  const float u = h < 8 ? x : y;
  const float v = h < 4 ? y : (h == 12 || h == 14) ? x : z;
  return ((h & 1) ? -u : u) + ((h & 2) ? -v : v);
}

float grad4(int hash, float x, float y, float z, float t) {
  // Thirty-two directions, each a signed sum of three of the four offsets; the range tests on h
  // decide which offset is left out, and the low three bits give the signs.
  const int h = hash & 31;
  const float u = h < 24 ? x : y;
  const float v = h < 16 ? y : z;
  const float w = h < 8 ? z : t;
  return ((h & 1) ? -u : u) + ((h & 2) ? -v : v) + ((h & 4) ? -w : w);
}

// One vertex's share: a radial falloff to the fourth power times the gradient.
inline float falloff(float t, float g) {
  // A negative t means the point lies outside the vertex's radius, so that vertex adds nothing;
  // callers pass the radius squared minus the squared distance.
  if (t < 0.0f) return 0.0f;
  t *= t;
  return t * t * g;
}

float noise1(float x) {
  const int64_t i0 = fastFloor(x);
  const float x0 = x - float(i0);
  const float x1 = x0 - 1.0f;
  // No clamp is needed here, because x0 lies in [0, 1) and x1 in [-1, 0). At x = 2.0, x0 is 0 and
  // x1 is -1, so both shares are 0 and ofNoise returns 0.5.
  float t0 = 1.0f - x0 * x0;
  t0 *= t0;
  const float n0 = t0 * t0 * grad1(perm(i0), x0);
  float t1 = 1.0f - x1 * x1;
  t1 *= t1;
  const float n1 = t1 * t1 * grad1(perm(i0 + 1), x1);
  return 0.25f * (n0 + n1);
}

constexpr float F2 = 0.366025403f;  // (sqrt(3) - 1) / 2
constexpr float G2 = 0.211324865f;  // (3 - sqrt(3)) / 6

float noise2(float x, float y) {
  // Skew to find the cell, then unskew its origin back.
  const float s = (x + y) * F2;
  // The floor of the skewed point names the cell. At (0, 0), s is 0, so i and j are 0 and the
  // offsets equal the input.
  const int64_t i = fastFloor(x + s);
  const int64_t j = fastFloor(y + s);
  const float t = float(i + j) * G2;
  const float x0 = x - (float(i) - t);
  const float y0 = y - (float(j) - t);
  // Which of the cell's two triangles.
  const int i1 = x0 > y0 ? 1 : 0;
  // The middle corner steps along x when x0 exceeds y0, and along y otherwise; a tie, as at (0,
  // 0), goes to y.
  const int j1 = 1 - i1;
  const float x1 = x0 - float(i1) + G2, y1 = y0 - float(j1) + G2;
  const float x2 = x0 - 1.0f + 2.0f * G2, y2 = y0 - 1.0f + 2.0f * G2;

  // A corner counts only within squared distance 0.5 of the point. The nested perm lets both i and
  // j affect the gradient choice.
  const float n0 = falloff(0.5f - x0 * x0 - y0 * y0, grad2(perm(i + perm(j)), x0, y0));
  const float n1 = falloff(0.5f - x1 * x1 - y1 * y1, grad2(perm(i + i1 + perm(j + j1)), x1, y1));
  const float n2 = falloff(0.5f - x2 * x2 - y2 * y2, grad2(perm(i + 1 + perm(j + 1)), x2, y2));
  return 40.0f * (n0 + n1 + n2);
}

constexpr float F3 = 0.333333333f;
constexpr float G3 = 0.166666667f;

float noise3(float x, float y, float z) {
  const float s = (x + y + z) * F3;
  const int64_t i = fastFloor(x + s);
  const int64_t j = fastFloor(y + s);
  const int64_t k = fastFloor(z + s);
  const float t = float(i + j + k) * G3;
  const float x0 = x - (float(i) - t);
  const float y0 = y - (float(j) - t);
  const float z0 = z - (float(k) - t);

  // The tetrahedron of the cube: walk the axes from the largest offset down.
  int i1, j1, k1, i2, j2, k2;
  // Each branch orders the three offsets: the first corner steps along the largest and the second
  // along the two largest. For x0 0.5, y0 0.3 and z0 0.1 the first branch gives (1, 0, 0), then
  // (1, 1, 0).
  if (x0 >= y0) {
    if (y0 >= z0) {
      i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
    } else if (x0 >= z0) {
      i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 0, k2 = 1;
    } else {
      i1 = 0, j1 = 0, k1 = 1, i2 = 1, j2 = 0, k2 = 1;
    }
  } else {
    if (y0 < z0) {
      i1 = 0, j1 = 0, k1 = 1, i2 = 0, j2 = 1, k2 = 1;
    } else if (x0 < z0) {
      i1 = 0, j1 = 1, k1 = 0, i2 = 0, j2 = 1, k2 = 1;
    } else {
      i1 = 0, j1 = 1, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
    }
  }
  const float x1 = x0 - float(i1) + G3, y1 = y0 - float(j1) + G3, z1 = z0 - float(k1) + G3;
  const float x2 = x0 - float(i2) + 2.0f * G3, y2 = y0 - float(j2) + 2.0f * G3, z2 = z0 - float(k2) + 2.0f * G3;
  const float x3 = x0 - 1.0f + 3.0f * G3, y3 = y0 - 1.0f + 3.0f * G3, z3 = z0 - 1.0f + 3.0f * G3;

  // Here the radius squared is 0.6. The hash nests k innermost, then j, then i.
  const float n0 = falloff(0.6f - x0 * x0 - y0 * y0 - z0 * z0, grad3(perm(i + perm(j + perm(k))), x0, y0, z0));
  const float n1 =
      falloff(0.6f - x1 * x1 - y1 * y1 - z1 * z1, grad3(perm(i + i1 + perm(j + j1 + perm(k + k1))), x1, y1, z1));
  const float n2 =
      falloff(0.6f - x2 * x2 - y2 * y2 - z2 * z2, grad3(perm(i + i2 + perm(j + j2 + perm(k + k2))), x2, y2, z2));
  const float n3 =
      falloff(0.6f - x3 * x3 - y3 * y3 - z3 * z3, grad3(perm(i + 1 + perm(j + 1 + perm(k + 1))), x3, y3, z3));
  return 32.0f * (n0 + n1 + n2 + n3);
}

constexpr float F4 = 0.309016994f;  // (sqrt(5) - 1) / 4
constexpr float G4 = 0.138196601f;  // (5 - sqrt(5)) / 20

float noise4(float x, float y, float z, float w) {
  const float s = (x + y + z + w) * F4;
  const int64_t i = fastFloor(x + s);
  const int64_t j = fastFloor(y + s);
  const int64_t k = fastFloor(z + s);
  const int64_t l = fastFloor(w + s);
  const float t = float(i + j + k + l) * G4;
  const float x0 = x - (float(i) - t);
  const float y0 = y - (float(j) - t);
  const float z0 = z - (float(k) - t);
  const float w0 = w - (float(l) - t);

  // Rank the offsets: the simplex steps along the axis with the largest
  // offset first. Ties go to the later axis.
  int rx = 0, ry = 0, rz = 0, rw = 0;
  (x0 > y0 ? rx : ry)++;
  (x0 > z0 ? rx : rz)++;
  (x0 > w0 ? rx : rw)++;
  (y0 > z0 ? ry : rz)++;
  (y0 > w0 ? ry : rw)++;
  (z0 > w0 ? rz : rw)++;
  // Each comparison adds one to the rank of the larger offset, so the ranks are 0..3 in some
  // order. Corner n steps along every axis ranked at least 4 - n. Offsets 0.9, 0.5, 0.2 and 0.1
  // rank 3, 2, 1 and 0, giving steps (1,0,0,0), (1,1,0,0) and (1,1,1,0).
  const int i1 = rx >= 3, j1 = ry >= 3, k1 = rz >= 3, l1 = rw >= 3;
  const int i2 = rx >= 2, j2 = ry >= 2, k2 = rz >= 2, l2 = rw >= 2;
  const int i3 = rx >= 1, j3 = ry >= 1, k3 = rz >= 1, l3 = rw >= 1;

  const float x1 = x0 - float(i1) + G4, y1 = y0 - float(j1) + G4;
  const float z1 = z0 - float(k1) + G4, w1 = w0 - float(l1) + G4;
  const float x2 = x0 - float(i2) + 2.0f * G4, y2 = y0 - float(j2) + 2.0f * G4;
  const float z2 = z0 - float(k2) + 2.0f * G4, w2 = w0 - float(l2) + 2.0f * G4;
  const float x3 = x0 - float(i3) + 3.0f * G4, y3 = y0 - float(j3) + 3.0f * G4;
  const float z3 = z0 - float(k3) + 3.0f * G4, w3 = w0 - float(l3) + 3.0f * G4;
  const float x4 = x0 - 1.0f + 4.0f * G4, y4 = y0 - 1.0f + 4.0f * G4;
  const float z4 = z0 - 1.0f + 4.0f * G4, w4 = w0 - 1.0f + 4.0f * G4;

  // Hashes the four lattice coordinates plus the corner's step, with l innermost, and weights that
  // corner's gradient by its falloff.
  auto corner = [&](int di, int dj, int dk, int dl, float a, float b, float c, float d) {
    const int hash = perm(i + di + perm(j + dj + perm(k + dk + perm(l + dl))));
    return falloff(0.6f - a * a - b * b - c * c - d * d, grad4(hash, a, b, c, d));
  };
  const float n0 = corner(0, 0, 0, 0, x0, y0, z0, w0);
  const float n1 = corner(i1, j1, k1, l1, x1, y1, z1, w1);
  const float n2 = corner(i2, j2, k2, l2, x2, y2, z2, w2);
  const float n3 = corner(i3, j3, k3, l3, x3, y3, z3, w3);
  const float n4 = corner(1, 1, 1, 1, x4, y4, z4, w4);
  return 27.0f * (n0 + n1 + n2 + n3 + n4);
}

// From about -1..1 to 0..1; float rounding in far-out inputs can stray a
// little, so the result is held to the range.
float toUnit(float n) {
  // An n of -1 gives 0 and an n of 1 gives 1; anything beyond those is clamped.
  const float v = n * 0.5f + 0.5f;
  return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

}  // namespace

// A coordinate that fails usable returns the lattice value 0.5 without any computing; in the
// higher dimensions one such coordinate is enough.
float ofNoise(float x) { return usable(x) ? toUnit(noise1(x)) : 0.5f; }

float ofNoise(float x, float y) { return usable(x) && usable(y) ? toUnit(noise2(x, y)) : 0.5f; }

float ofNoise(float x, float y, float z) {
  return usable(x) && usable(y) && usable(z) ? toUnit(noise3(x, y, z)) : 0.5f;
}

float ofNoise(float x, float y, float z, float w) {
  return usable(x) && usable(y) && usable(z) && usable(w) ? toUnit(noise4(x, y, z, w)) : 0.5f;
}
