// Torus arcs, trails and triangle grids as meshes, and what the batch makes
// of them; no GL and no Lua.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <vector>

#include "FakeTexture.h"
#include "render/SpriteBatch.h"
#include "render/TorusArc.h"
#include "render/TrailRibbon.h"
#include "render/TriangleGrid.h"
#include "render/tavoSprite.h"
#include "script/ScriptArgs.h"

using tavotest::FakeTexture;

namespace {

tavoSprite rect(float x, float y, float w, float h) {
  tavoSprite s;
  s.texX = x;
  s.texY = y;
  s.texWidth = w;
  s.texHeight = h;
  return s;
}

bool samePlace(const ofVec3f& a, const ofVec3f& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

bool allFinite(const ofMesh& m) {
  for (std::size_t i = 0; i < m.getNumVertices(); ++i)
    if (!std::isfinite(m.getVertex(i).x) || !std::isfinite(m.getVertex(i).y)) return false;
  return true;
}

float degreesOf(const ofVec3f& p) { return float(std::atan2(p.y, p.x) * 180.0 / 3.14159265358979323846); }

// The mesh through a batch with a 256 x 256 texture: what layer 0 holds.
struct Batched {
  explicit Batched(const ofMesh& mesh) {
    batch.setTexture(tex);
    ok = batch.addMesh(mesh);
  }
  int count() const { return batch.getVertexCount(0); }
  const SpriteVertex& at(int i) const { return batch.getLayerVertices(0)[i]; }
  FakeTexture tex{256, 256};
  SpriteBatch batch{1, 1000, 0, 1};
  bool ok;
};

}  // namespace

TEST(TorusArc, NewTorusIsADiscOfTwentySegments) {
  TorusArc torus;
  ASSERT_EQ(torus.getRingPoints().getNumVertices(), 21u);
  ASSERT_TRUE(torus.build(rect(0, 0, 16, 16)));
  const ofMesh& m = torus.getMesh();
  ASSERT_EQ(m.getNumVertices(), 44u);
  for (std::size_t i = 1; i + 1 < m.getNumVertices(); i += 2) {
    const ofVec3f& outer = m.getVertex(i);
    EXPECT_NEAR(std::hypot(outer.x, outer.y), 20.f, 1e-4) << i;
    EXPECT_TRUE(samePlace(m.getVertex(i + 1), ofVec3f(0, 0, 0))) << i;  // inner size 0
  }
  // The start and the end of a full turn are the same point.
  EXPECT_NEAR(m.getVertex(1).x, m.getVertex(41).x, 1e-4);
  EXPECT_NEAR(m.getVertex(1).y, m.getVertex(41).y, 1e-4);

  Batched b(m);
  ASSERT_TRUE(b.ok);
  ASSERT_EQ(b.count(), 44);
  for (int i = 0; i < 44; ++i) {
    const SpriteVertex& v = b.at(i);
    ASSERT_TRUE(v.r == 1 && v.g == 1 && v.b == 1 && v.a == 1) << i;  // colour 1, 1, 1, 1 on the byte scale
  }
}

TEST(TorusArc, ArcPointsAndTheBandsEdges) {
  TorusArc torus;
  torus.setArc(0, 90);
  torus.setResolution(4);
  torus.innerSize = 10;
  torus.outerSize = 30;
  torus.x = 100;
  torus.y = 50;
  const ofMesh& ring = torus.getRingPoints();
  ASSERT_EQ(ring.getNumVertices(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(degreesOf(ring.getVertex(std::size_t(i))), 22.5f * float(i), 1e-4) << i;

  const tavoSprite s = rect(8, 16, 32, 4);
  ASSERT_TRUE(torus.build(s));
  const ofMesh& m = torus.getMesh();
  ASSERT_EQ(m.getNumVertices(), 12u);
  // The repeated ends are exact copies: position, texture point and colour.
  const auto same = [&](std::size_t a, std::size_t b) {
    return samePlace(m.getVertex(a), m.getVertex(b)) && m.getTexCoord(a).x == m.getTexCoord(b).x &&
           m.getTexCoord(a).y == m.getTexCoord(b).y && m.getColor(a).a == m.getColor(b).a;
  };
  EXPECT_TRUE(same(0, 1));
  EXPECT_TRUE(same(10, 11));
  EXPECT_TRUE(samePlace(m.getVertex(1), ofVec3f(130, 50, 0)));  // outer at 0 degrees
  EXPECT_TRUE(samePlace(m.getVertex(2), ofVec3f(110, 50, 0)));  // inner
  // Outer edge at the top of the rectangle, inner at the bottom; even points
  // take its left edge, odd points its right.
  const float expectU[12] = {8, 8, 8, 40, 40, 8, 8, 40, 40, 8, 8, 8};
  const float expectV[12] = {16, 16, 20, 16, 20, 16, 20, 16, 20, 16, 20, 20};
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(m.getTexCoord(i).x, expectU[i]) << i;
    EXPECT_EQ(m.getTexCoord(i).y, expectV[i]) << i;
  }
  // With an odd count the trailing vertex takes the right edge.
  torus.setResolution(3);
  ASSERT_TRUE(torus.build(s));
  EXPECT_EQ(torus.getMesh().getTexCoord(9).x, 40.f);
  EXPECT_EQ(torus.getMesh().getTexCoord(9).y, 20.f);
}

TEST(TorusArc, ReversedArcRunsDownward) {
  TorusArc torus;
  torus.setResolution(3);
  torus.setArc(90, -30);
  const float expected[4] = {90, 50, 10, -30};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(degreesOf(torus.getRingPoints().getVertex(std::size_t(i))), expected[i], 1e-4);
}

TEST(TorusArc, ColourReachesTheBatch) {
  TorusArc torus;
  torus.color.set(255, 0, 0, 128);
  ASSERT_TRUE(torus.build(rect(0, 0, 1, 1)));
  Batched b(torus.getMesh());
  for (int i = 0; i < b.count(); ++i) {
    const SpriteVertex& v = b.at(i);
    ASSERT_TRUE(v.r == 255 && v.g == 0 && v.b == 0 && v.a == 128) << i;
  }
}

TEST(TorusArc, ResolutionsThatCannotBeDrawnOrKept) {
  TorusArc torus;
  for (int n : {0, -1, std::numeric_limits<int>::min()}) {
    torus.setResolution(n);
    EXPECT_EQ(torus.getRingPoints().getNumVertices(), 0u) << n;
    EXPECT_FALSE(torus.build(rect(0, 0, 4, 4))) << n;
    EXPECT_EQ(torus.getMesh().getNumVertices(), 0u) << n;
  }
  torus.setResolution(6);
  for (int n : {TorusArc::kMaxResolution + 1, std::numeric_limits<int>::max()}) {
    EXPECT_THROW(torus.setResolution(n), std::bad_alloc) << n;
    EXPECT_EQ(torus.getResolution(), 6);
    EXPECT_EQ(torus.getRingPoints().getNumVertices(), 7u);
  }
  // Changing the arc or drawing again never allocates once the room is there.
  ASSERT_TRUE(torus.build(rect(0, 0, 4, 4)));
  const ofVec3f* storage = &torus.getMesh().getVertex(0);
  torus.setArc(10, 20);
  torus.setResolution(3);
  ASSERT_TRUE(torus.build(rect(0, 0, 4, 4)));
  EXPECT_EQ(&torus.getMesh().getVertex(0), storage);
}

namespace {

// A trail of n with points (0, 0), (10, 0), ... added at half-width 2.
TrailRibbon straightTrail(int n, int added) {
  TrailRibbon t(n);
  for (int i = 0; i < added; ++i) t.addPoint(10.f * float(i), 0.f, 2.f);
  return t;
}

}  // namespace

TEST(TrailRibbon, FourPointRibbon) {
  const tavoSprite s = rect(8, 16, 32, 4);
  struct Case {
    float ox, oy, scale;
    float x[6], y[6];
  };
  const Case cases[] = {
      {0, 0, 1, {20, 20, 20, 20, 10, 10}, {-2, -2, 2, -2, 2, 2}},
      {20, 0, 2, {0, 0, 0, 0, -20, -20}, {-4, -4, 4, -4, 4, 4}},
  };
  for (const Case& c : cases) {
    TrailRibbon t = straightTrail(4, 4);
    EXPECT_EQ(t.getHead(), 0);
    t.build(s, c.ox, c.oy, c.scale);
    const ofMesh& m = t.getMesh();
    ASSERT_EQ(m.getNumVertices(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
      EXPECT_EQ(m.getVertex(i).x, c.x[i]) << i;
      EXPECT_EQ(m.getVertex(i).y, c.y[i]) << i;
      EXPECT_EQ(m.getTexCoord(i).x, i < 4 ? 8.f : 40.f) << i;                   // parity of the ring position
      EXPECT_EQ(m.getTexCoord(i).y, c.y[i] < 0 ? 20.f : 16.f) << i;            // side B at the bottom edge
    }
  }
}

TEST(TrailRibbon, VertexCountsAndTheRing) {
  const tavoSprite s = rect(0, 0, 1, 1);
  const struct {
    int n;
    std::size_t vertices;
  } cases[] = {{1, 4}, {2, 4}, {3, 4}, {4, 6}, {5, 8}, {64, 126}};
  for (const auto& c : cases) {
    TrailRibbon t = straightTrail(c.n, 2 * c.n + 1);
    EXPECT_EQ(t.getHead(), 1 % c.n) << c.n;
    t.build(s, 0, 0, 1);
    EXPECT_EQ(t.getMesh().getNumVertices(), c.vertices) << c.n;
    EXPECT_TRUE(allFinite(t.getMesh())) << c.n;
  }
  // A ring of one: all four on the single point.
  TrailRibbon one(1);
  one.addPoint(5, 6, 3);
  one.build(s, 0, 0, 1);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(samePlace(one.getMesh().getVertex(i), ofVec3f(5, 6, 0))) << i;

  // After N points head is back at 0 and the next one overwrites the first.
  TrailRibbon t = straightTrail(3, 3);
  EXPECT_EQ(t.getHead(), 0);
  t.addPoint(99, 98, 1);
  EXPECT_EQ(t.getPoints()[0].x, 99.f);
  EXPECT_EQ(t.getPoints()[1].x, 10.f);
  EXPECT_EQ(t.getHead(), 1);

  EXPECT_THROW(TrailRibbon(0), std::bad_alloc);
  EXPECT_THROW(TrailRibbon(TrailRibbon::kMaxPoints + 1), std::bad_alloc);
}

TEST(TrailRibbon, PointsKeepWhatTheyWereGiven) {
  TrailRibbon t(3);
  t.velocityX = 1;
  t.velocityY = 2;
  t.color.set(1, 2, 3, 4);
  t.addPoint(0, 0, 4);
  t.velocityX = -5;
  t.velocityY = 0;
  t.color.set(10, 20, 30);
  t.addPoint(100, 100, 8);
  t.update();
  t.update();
  EXPECT_EQ(t.getPoints()[0].x, 2.f);  // the velocity it had when added
  EXPECT_EQ(t.getPoints()[0].y, 4.f);
  EXPECT_EQ(t.getPoints()[1].x, 90.f);
  EXPECT_EQ(t.getPoints()[2].x, 0.f);  // never written: velocity 0
  EXPECT_EQ(t.getPoints()[0].color.a, 4);
  EXPECT_EQ(t.getPoints()[1].color.a, 255);
  t.modWidth(0.5f);
  EXPECT_EQ(t.getPoints()[0].width, 2.f);
  EXPECT_EQ(t.getPoints()[1].width, 4.f);

  // Colours reach the batch as bytes again.
  t.build(rect(0, 0, 1, 1), 0, 0, 1);
  Batched b(t.getMesh());
  EXPECT_EQ(b.at(0).r, 1);  // the second-newest centre: point 0, with its own colour
  EXPECT_EQ(b.at(3).a, 4);
}

namespace {

TriangleGrid gridOf(float size, float gap) {
  TriangleGrid g;
  g.buildGrid(size, gap);
  return g;
}

float cornerDistance(const ofMesh& m, std::size_t triangle, const toTriangle& t) {
  const ofVec3f& v = m.getVertex(triangle * 5);
  return std::hypot(v.x - t.x, v.y - t.y);
}

}  // namespace

TEST(TriangleGrid, HexagonsOfSixTriangles) {
  TriangleGrid g = gridOf(10, 2);
  const auto& t = g.getTriangles();
  ASSERT_EQ(t.size(), 384u);
  const struct {
    std::size_t index;
    float x, y, angle;
  } cases[] = {
      {0, 12, 0, 60},
      {1, 12 * std::cos(float(3.14159265358979323846 / 3)), 12 * std::sin(float(3.14159265358979323846 / 3)), 120},
      {6, 48, 0, 60},     // row 0, column 1
      {48, 30, 31.2f, 60},  // row 1, column 0: shifted by 1.5s
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(t[c.index].x, c.x, 1e-4) << c.index;
    EXPECT_NEAR(t[c.index].y, c.y, 1e-4) << c.index;
    EXPECT_EQ(t[c.index].angle, c.angle) << c.index;
    EXPECT_EQ(t[c.index].size, 10.f);
    EXPECT_EQ(t[c.index].radius, 0.f);
    EXPECT_EQ(t[c.index].color.a, 255);
  }
  g.buildGrid(3, 1);
  EXPECT_EQ(g.getTriangles().size(), 768u);
  EXPECT_EQ(g.getTriangles()[384].size, 3.f);
}

// Grids added one call at a time: the triangles move to new storage a
// logarithmic number of times, not on every call (which made repeated calls
// quadratic), and after every call a draw finds room for all its vertices.
TEST(TriangleGrid, RepeatedGridsGrowGeometricallyAndDrawsNeverAllocate) {
  TriangleGrid g;
  const tavoSprite s = rect(0, 0, 1, 1);
  ofMesh& m = const_cast<ofMesh&>(g.getMesh());
  int moves = 0;
  const toTriangle* storage = nullptr;
  for (int call = 1; call <= 600; ++call) {
    g.buildGrid(1, 1);
    if (g.getTriangles().data() != storage) ++moves;
    storage = g.getTriangles().data();
    if (call <= 4 || call % 100 == 0) {
      const void* before[3] = {m.getVertices().data(), m.getColors().data(), m.getTexCoords().data()};
      g.step(1);
      g.build(s);
      ASSERT_EQ(m.getNumVertices(), std::size_t(call) * 384 * 5);
      const void* after[3] = {m.getVertices().data(), m.getColors().data(), m.getTexCoords().data()};
      for (int i = 0; i < 3; ++i) EXPECT_EQ(after[i], before[i]) << "array " << i << " after call " << call;
    }
  }
  EXPECT_EQ(g.getTriangles().size(), 600u * 384);
  EXPECT_LE(moves, 16);
}

TEST(TriangleGrid, ParticleRing) {
  TriangleGrid g;
  g.addParticle(1, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(g.getParticleIndex(), 1);
  for (int i = 2; i <= 100; ++i) g.addParticle(i, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(g.getParticleIndex(), 0);
  EXPECT_EQ(g.getParticle(0).life, 100);
  g.addParticle(7, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(g.getParticleIndex(), 1);
  EXPECT_EQ(g.getParticle(1).life, 7);  // the oldest slot is overwritten
}

TEST(TriangleGrid, DrawsFadeAndResetTheTriangles) {
  TriangleGrid g = gridOf(10, 2);
  const tavoSprite s = rect(8, 16, 32, 4);
  // First draw: creation colour, all three corners at the centre.
  g.step(1);
  g.build(s);
  const ofMesh& m = g.getMesh();
  ASSERT_EQ(m.getNumVertices(), 1920u);
  EXPECT_EQ(m.getColor(0).a, 1.f);
  EXPECT_EQ(cornerDistance(m, 0, g.getTriangles()[0]), 0.f);
  EXPECT_EQ(m.getTexCoord(7).x, 40.f);  // the rectangle's top-right corner
  EXPECT_EQ(m.getTexCoord(7).y, 16.f);
  // Each triangle: corner 1 twice, corner 2, corner 3 twice.
  // Second draw: transparent black at the base size.
  g.step(1);
  g.build(s);
  Batched b(m);
  for (int i = 0; i < b.count(); ++i) ASSERT_EQ(b.at(i).a, 0) << i;
  for (std::size_t i = 0; i < 384; ++i) ASSERT_NEAR(cornerDistance(m, i, g.getTriangles()[i]), 10.f, 1e-4) << i;
  EXPECT_TRUE(samePlace(m.getVertex(0), m.getVertex(1)));
  EXPECT_TRUE(samePlace(m.getVertex(3), m.getVertex(4)));
  EXPECT_FALSE(samePlace(m.getVertex(1), m.getVertex(2)));
}

TEST(TriangleGrid, ParticlesLightAndPush) {
  TriangleGrid g = gridOf(10, 2);
  const tavoSprite s = rect(0, 0, 1, 1);
  g.step(1);
  g.build(s);  // alpha 0, radius 10 from now on
  // After its move the particle is 2 from the first triangle's centre (12, 0).
  g.addParticle(1, 13, 0, 1, 0, 1, 1);
  g.step(1);
  const toTriangle& t = g.getTriangles()[0];
  EXPECT_EQ(t.color.a, 63);  // 255 / 4
  EXPECT_EQ(t.radius, 10.75f);
  EXPECT_EQ(g.getParticle(1).x, 14.f);
  EXPECT_EQ(g.getParticle(1).life, 0);
  g.build(s);
  Batched b(g.getMesh());
  EXPECT_EQ(b.at(0).a, 63);
  EXPECT_NEAR(cornerDistance(g.getMesh(), 0, t), 10.75f, 1e-4);

  // Life 3: moves and acts in three draws, then idles.
  g.addParticle(3, 12, -3, 0, 1, 0, 1);  // at (12, -2), (12, -1), (12, 0)...
  for (int draw = 1; draw <= 4; ++draw) {
    g.step(1);
    EXPECT_EQ(g.getParticle(2).y, float(std::min(draw, 3) - 3)) << draw;
    if (draw < 3) {
      EXPECT_EQ(t.color.a, 255 / (draw == 1 ? 4 : 1)) << draw;  // 1 / d2 x 255, capped
    }
    g.build(s);
  }
  // On the centre itself (the third draw): that triangle is left alone.
  g.addParticle(1, 12, 0, 0, 0, 1, 1);
  g.step(1);
  EXPECT_EQ(t.color.a, 0);
  EXPECT_EQ(t.radius, 10.f);
  EXPECT_GT(g.getTriangles()[1].color.a, 0);  // its neighbours are not
  g.build(s);
  EXPECT_TRUE(allFinite(g.getMesh()));

  // A fade above 1 wraps the byte: 2 x 255 keeps the low 8 bits.
  g.addParticle(1, 12, 1, 0, 0, 0, 1000);
  g.step(2);
  EXPECT_EQ(t.color.a, 254);
  g.build(s);
  // A fade that is not a number gives alpha 0.
  g.addParticle(1, 12, 1, 0, 0, 0, 1);
  g.step(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(t.color.a, 0);
}

// The particle pass against a plain transcription of its rule, over many
// particles including extreme strengths, fades and particles on centres.
TEST(TriangleGrid, ParticlePassMatchesItsRule) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::mt19937 rng(19);
  std::uniform_real_distribution<float> pos(-20.f, 120.f), unit(-1.f, 3.f);
  const float odd[] = {0.f, 1e-20f, 1e30f, -1e30f, nan, 2.5e9f};
  TriangleGrid g = gridOf(4, 1);
  g.buildGrid(2, 3);
  const tavoSprite s = rect(0, 0, 1, 1);
  for (int round = 0; round < 12; ++round) {
    for (int i = 0; i < 100; ++i) {
      const bool onCentre = i % 17 == 0;
      const toTriangle& at = g.getTriangles()[std::size_t(rng()) % g.getTriangles().size()];
      const float glow = i % 9 == 0 ? odd[std::size_t(rng()) % 6] : unit(rng);
      const float push = i % 11 == 0 ? odd[std::size_t(rng()) % 6] : unit(rng);
      g.addParticle(int(rng() % 3), onCentre ? at.x : pos(rng), onCentre ? at.y : pos(rng), 0, 0, push, glow);
    }
    const float fades[] = {1.f, 0.5f, 2.f, -1.f, 1e12f, nan};
    const float fade = fades[round % 6];
    std::vector<toTriangle> expected = g.getTriangles();
    for (int slot = 0; slot < 100; ++slot) {
      toParticle p = g.getParticle(slot);
      if (p.life < 1) continue;
      p.x += p.vx;
      p.y += p.vy;
      for (toTriangle& t : expected) {
        const float dx = p.x - t.x, dy = p.y - t.y;
        const float d = std::sqrt(dx * dx + dy * dy);
        if (d * d == 0.f) continue;
        const float inv = 1.f / (d * d);
        const double level = std::fmin(255.0, double(t.color.a) + double(inv) * 255.0 * double(p.glow));
        t.color.a = colorChannel(double(fade) * level);
        t.radius = float(double(t.radius) + double(inv * p.push) * 3.0);
      }
    }
    g.step(fade);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const toTriangle& got = g.getTriangles()[i];
      ASSERT_EQ(got.color.a, expected[i].color.a) << "round " << round << ", triangle " << i;
      ASSERT_EQ(std::memcmp(&got.radius, &expected[i].radius, sizeof(float)), 0)
          << "round " << round << ", triangle " << i << ": " << got.radius << " " << expected[i].radius;
    }
    g.build(s);
  }
}

TEST(TriangleGrid, MatrixOrderAndTurns) {
  // size 0.5 and gap 0.5: the first triangle's centre is (1, 0); on the
  // first draw its corners sit on it.
  const auto firstCorner = [](TriangleGrid& g) {
    g.build(rect(0, 0, 1, 1));
    return g.getMesh().getVertex(0);
  };
  TriangleGrid a = gridOf(0.5f, 0.5f);
  a.translate(10, 0, 0);
  a.scale(2, 2, 1);
  EXPECT_TRUE(samePlace(firstCorner(a), ofVec3f(12, 0, 0)));
  TriangleGrid b = gridOf(0.5f, 0.5f);
  b.scale(2, 2, 1);
  b.translate(10, 0, 0);
  EXPECT_TRUE(samePlace(firstCorner(b), ofVec3f(22, 0, 0)));

  TriangleGrid c = gridOf(0.5f, 0.5f);
  c.rotate(90, 0, 0, 1);
  const ofVec3f p = firstCorner(c);
  EXPECT_NEAR(p.x, 0.f, 1e-6);
  EXPECT_NEAR(p.y, 1.f, 1e-6);

  // No angle or no axis: not a bit of the matrix changes.
  TriangleGrid d;
  d.scale(3, 2, 1);
  d.translate(1, 2, 0);
  const ofMatrix4x4 before = d.getMatrix();
  d.rotate(0, 0, 0, 1);
  d.rotate(45, 0, 0, 0);
  EXPECT_TRUE(d.getMatrix() == before);
  d.resetMatrix();
  EXPECT_TRUE(d.getMatrix() == ofMatrix4x4());
}
