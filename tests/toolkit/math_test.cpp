// Random numbers, interpolation, quaternions and 4 x 4 matrices of the
// toolkit layer.
#include <gtest/gtest.h>

#include <cmath>

#include "ScriptedRandom.h"
#include "toolkit/ofMath.h"
#include "toolkit/ofMatrix4x4.h"
#include "toolkit/ofQuaternion.h"

using tavotest::ScriptedRandom;

TEST(ToolkitMath, RandomSpansBothEnds) {
  {
    ScriptedRandom r({0.0, 1.0, 0.5, 1.0});
    EXPECT_EQ(ofRandom(-3.f, 7.f), -3.f);
    EXPECT_EQ(ofRandom(-3.f, 7.f), 7.f);  // the high end itself can come back
    EXPECT_EQ(ofRandom(-3.f, 7.f), 2.f);
    EXPECT_EQ(ofRandom(10.f, 0.f), 0.f);  // the bounds in either order
    EXPECT_EQ(ScriptedRandom::count(), 4u);
  }
  // The default source stays between the bounds and is not constant.
  float lo = 1e9f, hi = -1e9f;
  for (int i = 0; i < 2000; ++i) {
    const float v = ofRandom(2.f, 5.f);
    ASSERT_GE(v, 2.f);
    ASSERT_LE(v, 5.f);
    lo = std::fmin(lo, v);
    hi = std::fmax(hi, v);
  }
  EXPECT_LT(lo, 2.1f);
  EXPECT_GT(hi, 4.9f);
}

TEST(ToolkitMath, LerpAndDegrees) {
  EXPECT_EQ(ofLerp(0.5f, 1.25f, 0.f), 0.5f);
  EXPECT_EQ(ofLerp(0.5f, 1.25f, 1.f), 1.25f);
  EXPECT_FLOAT_EQ(ofLerp(2.f, 4.f, 0.25f), 2.5f);
  EXPECT_EQ(ofDegToRad(180.f), float(3.14159265358979323846));
  EXPECT_EQ(ofDegToRad(90.f), float(90.f * (3.14159265358979323846 / 180.0)));
}

TEST(ToolkitMath, QuaternionIdentityForNoAngleOrNoAxis) {
  const ofQuaternion identity(0, 0, 0, 1);
  const struct {
    float angle;
    ofVec3f axis;
  } cases[] = {{0.f, {0, 0, 1}}, {0.f, {3, -4, 0}}, {90.f, {0, 0, 0}}, {-45.f, {0, 0, 0}}};
  for (const auto& c : cases) {
    ofQuaternion q(1, 2, 3, 4);
    q.makeRotate(c.angle, c.axis);
    EXPECT_TRUE(q == identity) << c.angle << ": " << q.x << " " << q.y << " " << q.z << " " << q.w;
  }
  ofQuaternion q;
  q.makeRotate(90.f, ofVec3f(0, 0, 5));  // the axis is normalised
  EXPECT_NEAR(q.z, std::sqrt(0.5), 1e-7);
  EXPECT_NEAR(q.w, std::sqrt(0.5), 1e-7);
  EXPECT_FALSE(q == identity);
}

TEST(ToolkitMath, RotationTurnsPlusXTowardPlusY) {
  ofQuaternion q;
  q.makeRotate(90.f, ofVec3f(0, 0, 1));
  ofMatrix4x4 m;
  m.setRotate(q);
  // Row vector (1, 0, 0) maps to row 0: straight up the y axis.
  EXPECT_NEAR(m(0, 0), 0.f, 1e-6);
  EXPECT_NEAR(m(0, 1), 1.f, 1e-6);
  EXPECT_NEAR(m(1, 0), -1.f, 1e-6);
  EXPECT_NEAR(m(1, 1), 0.f, 1e-6);
  EXPECT_EQ(m(2, 2), 1.f);
  EXPECT_EQ(m(3, 3), 1.f);  // only the rotation part changes
  EXPECT_EQ(m(3, 0), 0.f);
}

TEST(ToolkitMath, PreMultAppliesTheOtherFirst) {
  ofMatrix4x4 move;  // translate by (10, 0, 0)
  move(3, 0) = 10.f;
  ofMatrix4x4 grow;  // scale by 2
  grow(0, 0) = 2.f;
  grow(1, 1) = 2.f;
  // Mapping of the row vector (1, 0, 0, 1).
  const auto mapX = [](const ofMatrix4x4& m) { return m(0, 0) + m(3, 0); };

  ofMatrix4x4 m = move;
  m.preMult(grow);  // grow x move: grow first
  EXPECT_EQ(mapX(m), 12.f);
  m = grow;
  m.preMult(move);
  EXPECT_EQ(mapX(m), 22.f);

  m.makeIdentityMatrix();
  EXPECT_TRUE(m == ofMatrix4x4());
  EXPECT_EQ(m.getRow(2)[2], 1.f);
  EXPECT_EQ(m.getRow(2)[3], 0.f);
}
