// The toolkit's simplex noise: values pinned against an independent
// calculation, 0.5 on the lattice, and the 0..1 range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "toolkit/ofNoise.h"

namespace {

// A small deterministic generator, so the samples are the same on every run.
struct Lcg {
  uint64_t s = 0x9e3779b97f4a7c15ull;
  float next(float lo, float hi) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return lo + (hi - lo) * float(s >> 40) / float(1ull << 24);
  }
};

}  // namespace

TEST(Noise, ValuesAtChosenPoints) {
  struct Case {
    int dims;
    float p[4];
    float expected;
  };
  // 1D at 0.5 by hand: (3/4)^4 * (8 * 0.5 + 1 * -0.5) * 0.25, then * 0.5 + 0.5.
  // The others from a separate double-precision calculation of the same noise.
  const Case cases[] = {
      {1, {0.5f}, 0.638427734f},
      {2, {0.25f, 0.f}, 0.335629f},
      {2, {1.7f, -3.2f}, 0.756061f},
      {2, {10.5f, 4.25f}, 0.151932f},
      {3, {0.3f, 0.6f, 0.9f}, 0.616988f},
      {3, {-5.5f, 2.25f, 7.75f}, 0.303208f},
      {4, {0.1f, 0.2f, 0.3f, 0.4f}, 0.679204f},
      {4, {3.5f, -1.25f, 2.75f, -8.5f}, 0.620944f},
  };
  for (const Case& c : cases) {
    const float* p = c.p;
    const float got = c.dims == 1   ? ofNoise(p[0])
                      : c.dims == 2 ? ofNoise(p[0], p[1])
                      : c.dims == 3 ? ofNoise(p[0], p[1], p[2])
                                    : ofNoise(p[0], p[1], p[2], p[3]);
    EXPECT_NEAR(got, c.expected, 2e-6) << c.dims << "D at " << p[0] << ", " << p[1];
  }
}

TEST(Noise, HalfOnTheLatticeVertices) {
  // In 1D the lattice is the integers.
  for (int i = -300; i <= 300; i += 7) EXPECT_FLOAT_EQ(ofNoise(float(i)), 0.5f) << i;
  // In more dimensions the vertices are integer points of the skewed grid,
  // moved back by (i + j + ...) * G; ordinary integer points are not on it.
  const float G2 = 0.211324865f, G3 = 1.f / 6.f, G4 = 0.138196601f;
  const int pts[][4] = {{0, 0, 0, 0}, {3, 5, -4, 7}, {-11, 2, 9, -1}, {40, -37, 13, 200}};
  for (const auto& q : pts) {
    const float i = float(q[0]), j = float(q[1]), k = float(q[2]), l = float(q[3]);
    float t = (i + j) * G2;
    EXPECT_NEAR(ofNoise(i - t, j - t), 0.5f, 1e-5);
    t = (i + j + k) * G3;
    EXPECT_NEAR(ofNoise(i - t, j - t, k - t), 0.5f, 1e-5);
    t = (i + j + k + l) * G4;
    EXPECT_NEAR(ofNoise(i - t, j - t, k - t, l - t), 0.5f, 1e-5);
  }
  EXPECT_NE(ofNoise(3.f, 0.f), 0.5f);
  EXPECT_NE(ofNoise(1.f, 2.f, 3.f, 4.f), 0.5f);
}

TEST(Noise, StaysInsideZeroToOneAndUsesTheRange) {
  Lcg rng;
  float lo[4] = {1, 1, 1, 1}, hi[4] = {0, 0, 0, 0};
  for (int n = 0; n < 200000; ++n) {
    const float a = rng.next(-500, 500), b = rng.next(-500, 500), c = rng.next(-500, 500), d = rng.next(-500, 500);
    const float v[4] = {ofNoise(a), ofNoise(a, b), ofNoise(a, b, c), ofNoise(a, b, c, d)};
    for (int k = 0; k < 4; ++k) {
      lo[k] = std::fmin(lo[k], v[k]);
      hi[k] = std::fmax(hi[k], v[k]);
    }
  }
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k + 1);
    // Strictly inside: a wrong scale would pile up on the ends.
    EXPECT_GT(lo[k], 0.f);
    EXPECT_LT(hi[k], 1.f);
    // The one-dimensional noise is the quietest (about 0.18 to 0.82).
    EXPECT_LT(lo[k], k == 0 ? 0.25f : 0.1f);
    EXPECT_GT(hi[k], k == 0 ? 0.75f : 0.9f);
  }
}

TEST(Noise, SmoothAndRepeatingEvery256InOneDimension) {
  Lcg rng;
  for (int n = 0; n < 1000; ++n) {
    const float x = rng.next(-100, 100), y = rng.next(-100, 100);
    EXPECT_NEAR(ofNoise(x), ofNoise(x + 256.f), 1e-4);
    // A step of 1/1000 moves the value only a little.
    EXPECT_NEAR(ofNoise(x, y), ofNoise(x + 1e-3f, y), 0.01);
    EXPECT_NEAR(ofNoise(x, y, x), ofNoise(x, y + 1e-3f, x), 0.01);
  }
}

TEST(Noise, InputsOutsideTheLatticeGiveHalfOrAValueInRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(ofNoise(nan), 0.5f);
  EXPECT_EQ(ofNoise(0.3f, inf), 0.5f);
  EXPECT_EQ(ofNoise(0.3f, 0.1f, -inf), 0.5f);
  EXPECT_EQ(ofNoise(0.3f, 0.1f, 0.2f, std::numeric_limits<float>::max()), 0.5f);
  for (float big : {1e9f, -3e12f, 9e17f}) {
    const float v[4] = {ofNoise(big), ofNoise(big, 0.5f), ofNoise(0.5f, big, 0.25f), ofNoise(big, big, 1.f, -big)};
    for (float x : v) {
      EXPECT_GE(x, 0.f) << big;
      EXPECT_LE(x, 1.f) << big;
    }
  }
}
