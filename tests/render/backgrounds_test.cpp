// The space backdrops' rules with the screen size as input: tiles of the
// strip and stars of the field, read back from a batch; no GL and no Lua.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "FakeTexture.h"
#include "Headless.h"
#include "ScriptedRandom.h"
#include "render/SpaceBackgrounds.h"
#include "render/SpriteBatch.h"
#include "render/tavoSprite.h"

using tavotest::FakeTexture;
using tavotest::CaptureFd;
using tavotest::ScriptedRandom;

namespace {

tavoSprite spriteOf(float w, float h) {
  tavoSprite s;
  s.width = w;
  s.height = h;
  s.texWidth = w;
  s.texHeight = h;
  return s;
}

// A batch with a texture, enough room on layer 1 and nothing else.
struct Batch {
  Batch(int perLayer = 64) : batch(2, perLayer, 0, 1) { batch.setTexture(tex); }
  int quads(int layer = 1) const { return batch.getVertexCount(layer) / 6; }
  // P0 of quad q on layer 1 and P3.
  const SpriteVertex& p0(int q) const { return batch.getLayerVertices(1)[q * 6]; }
  const SpriteVertex& p3(int q) const { return batch.getLayerVertices(1)[q * 6 + 4]; }
  FakeTexture tex{256, 256};
  SpriteBatch batch;
};

}  // namespace

TEST(SpaceStrip, TileSizeFollowsTheScreenHeight) {
  EXPECT_EQ(SpaceStrip(320.f).tileWidth, 50.f);
  EXPECT_EQ(SpaceStrip(320.f).tileHeight, 50.f);
  EXPECT_EQ(SpaceStrip(321.f).tileWidth, 100.f);
  EXPECT_EQ(SpaceStrip(768.f).tileHeight, 100.f);

  SpaceStrip strip(768.f);
  strip.fitSprite(spriteOf(200, 100), 1024, 768);
  EXPECT_EQ(strip.fitScale, 5.12f);  // the smaller of 1024/200 and 768/100
  EXPECT_EQ(strip.tileWidth, 200 * 5.12f);
  EXPECT_EQ(strip.tileHeight, 100 * 5.12f);
}

TEST(SpaceStrip, TilesOnWholePixelStepsOfTheCamera) {
  tavoSprite s = spriteOf(100, 80);
  s.spriteX = 5;
  s.spriteY = 7;
  s.texHeight = 60;
  SpaceStrip strip(768.f);  // tiles 100 wide
  strip.fitScale = 2.f;     // as a setGridSize after setSpaceSprite leaves it: offset 5 x 2
  strip.color = ofColor(10, 20, 30, 40);

  struct Case {
    float x;
    int left0, left1;
  };
  for (const Case& c : {Case{0, -100, 0}, Case{50, -139, -39}}) {
    SCOPED_TRACE(c.x);
    Batch b;
    strip.draw(b.batch, s, c.x, 1024.f);
    ASSERT_EQ(b.quads(), 13);  // 1024 / 100 + 3, from the sprite's width
    EXPECT_EQ(b.quads(0), 0);
    EXPECT_EQ(b.p0(0).x, c.left0 + 10);
    EXPECT_EQ(b.p0(1).x, c.left1 + 10);
    EXPECT_EQ(b.p0(12).x, c.left1 + 11 * 100 + 10);
    // Tiles are tileWidth wide; top and bottom come from the sprite alone.
    EXPECT_EQ(b.p3(0).x, c.left0 + 10 + 100);
    EXPECT_EQ(b.p0(0).y, 7);
    EXPECT_EQ(b.p3(0).y, 67);
    EXPECT_EQ(b.p0(0).r, 10);
    EXPECT_EQ(b.p0(0).a, 40);
  }

  // A tile width narrower than the sprite: still 13 tiles, 60 apart.
  strip.tileWidth = 60.f;
  Batch b;
  strip.draw(b.batch, s, 0.f, 1024.f);
  EXPECT_EQ(b.quads(), 13);
  EXPECT_EQ(b.p0(1).x - b.p0(0).x, 60);
}

TEST(SpaceStrip, DegenerateSizesDrawNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    float spriteWidth, tileWidth;
  };
  const Case cases[] = {
      {"sprite width 0", 0, 100},     {"negative sprite width", -10, 100}, {"NaN sprite width", nan, 100},
      {"tile width 0", 100, 0},       {"negative tile width", 100, -5},    {"infinite tile width", 100, inf},
      {"NaN tile width", 100, nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SpaceStrip strip(768.f);
    strip.tileWidth = c.tileWidth;
    strip.fitScale = 1.f;
    Batch b;
    CaptureFd err(2);
    strip.draw(b.batch, spriteOf(c.spriteWidth, 50), 30.f, 1024.f);
    EXPECT_EQ(b.quads(), 0);
    EXPECT_EQ(err.text(), "");
  }
  // A tiny sprite width would ask for unboundedly many tiles: cut to a layer.
  SpaceStrip strip(768.f);
  strip.fitScale = 1.f;
  Batch b(8);
  CaptureFd err(2);
  strip.draw(b.batch, spriteOf(1e-30f, 50), 30.f, 1024.f);
  EXPECT_EQ(b.quads(), 8);
  EXPECT_EQ(err.text(), "");
  // Cameras that are not numbers land somewhere, never in undefined behaviour.
  Batch b2;
  strip.draw(b2.batch, spriteOf(100, 50), nan, 1024.f);
  strip.draw(b2.batch, spriteOf(100, 50), -inf, 1024.f);
  strip.draw(b2.batch, spriteOf(100, 50), 3e38f, 1024.f);
  EXPECT_EQ(b2.quads(), 39);
}

namespace {

// A field of `count` stars with one 30 x 40 sprite (diagonal 50), filled.
struct Field {
  explicit Field(int count, float width = 1024.f, float height = 768.f) : field(count, width, height) {
    field.addStarSprite(sprite);
  }
  tavoSprite sprite = spriteOf(30, 40);
  StarField field;
};

}  // namespace

TEST(StarField, FillDrawsInOrderAndLerpsScalesAndRates) {
  tavoSprite small = spriteOf(3, 4);
  Field f(4);
  f.field.addStarSprite(small);
  EXPECT_EQ(f.field.getMaxDiagonal(), 50.f);  // the largest so far
  f.field.setScreens(1);
  f.field.scaleMin = 0.5f;
  f.field.scaleMax = 2.f;
  f.field.rateMin = 1.f;
  f.field.rateMax = 3.f;
  f.field.rotationMin = 10.f;
  f.field.rotationMax = 20.f;
  f.field.yMin = 100.f;
  f.field.yMax = 200.f;
  // Per star: sprite, x, y, rotation.
  ScriptedRandom r({0.0, 0.0, 0.0, 0.0,  //
                    1.0, 1.0, 1.0, 1.0,  // a k of n is the last sprite
                    0.6, 0.5, 0.5, 0.5,  //
                    0.4, 0.25, 0.25, 0.25});
  f.field.fill();
  EXPECT_EQ(ScriptedRandom::count(), 16u);
  EXPECT_EQ(f.field.getFieldWidth(), 100.f);  // diagonal 50 x scaleMax 2
  const auto& st = f.field.getStars();
  EXPECT_EQ(st[0].sprite, &f.sprite);
  EXPECT_EQ(st[1].sprite, &small);
  EXPECT_EQ(st[2].sprite, &small);
  EXPECT_EQ(st[3].sprite, &f.sprite);
  EXPECT_EQ(st[0].x, -50.f);
  EXPECT_EQ(st[1].x, 1074.f);  // span 1024 plus half the field width
  EXPECT_EQ(st[2].x, 512.f);
  EXPECT_EQ(st[0].y, 100.f);
  EXPECT_EQ(st[1].y, 200.f);
  EXPECT_EQ(st[0].rotation, 10.f);
  EXPECT_EQ(st[1].rotation, 20.f);
  // Star 0 is tiny; star i takes the scale of i - 1.
  EXPECT_EQ(st[0].scale, 0.03f);
  EXPECT_EQ(st[1].scale, 0.5f);
  EXPECT_EQ(st[2].scale, ofLerp(0.5f, 2.f, 1.f / 4.f));
  EXPECT_EQ(st[3].scale, ofLerp(0.5f, 2.f, 2.f / 4.f));
  EXPECT_EQ(st[0].rate, 1.f);
  EXPECT_EQ(st[3].rate, ofLerp(1.f, 3.f, 3.f / 4.f));
}

TEST(StarField, CameraMovesStarsByTheirRates) {
  Field f(3);
  {
    ScriptedRandom r({0.5});
    f.field.fill();
  }
  Batch b;
  const float x0 = f.field.getStars()[1].x;
  f.field.draw(b.batch, 500.f, 1024.f);  // the first draw only records the camera
  EXPECT_EQ(f.field.getStars()[1].x, x0);
  EXPECT_EQ(b.quads(), 3);
  f.field.draw(b.batch, 510.f, 1024.f);
  for (const OrvStar& s : f.field.getStars()) EXPECT_FLOAT_EQ(s.x, x0 - 12.f);  // 1.2 x 10
  f.field.draw(b.batch, 510.f, 1024.f);  // no change of camera, no move
  for (const OrvStar& s : f.field.getStars()) EXPECT_FLOAT_EQ(s.x, x0 - 12.f);
  EXPECT_EQ(b.quads(), 9);
}

TEST(StarField, StarsLeavingOnTheLeftComeBackOnTheRight) {
  Field f(2);
  f.field.setScreens(2);
  f.field.setScreens(2);
  EXPECT_EQ(f.field.getSpanWidth(), 4096.f);  // four screens wide
  {
    ScriptedRandom r({0.0, 0.0, 0.5, 0.0, 0.0, 1.0, 0.5, 0.0});
    f.field.fill();  // star 0 at x -31.25 (field width 62.5), star 1 at the far right
  }
  f.field.yMin = 10.f;
  f.field.yMax = 20.f;
  Batch b;
  f.field.draw(b.batch, 0.f, 1024.f);
  const float right = f.field.getStars()[1].x;
  ScriptedRandom r({0.25});
  f.field.draw(b.batch, 1.f, 1024.f);  // star 0 passes -31.25: one screen plus the field width on
  const OrvStar& s0 = f.field.getStars()[0];
  EXPECT_FLOAT_EQ(s0.x, -31.25f - 1.2f + 1024.f + 62.5f);
  EXPECT_EQ(s0.y, 12.5f);  // a new height in range
  EXPECT_EQ(ScriptedRandom::count(), 1u);
  // Moving the other way, nothing wraps on the right.
  f.field.draw(b.batch, -10000.f, 1024.f);
  EXPECT_FLOAT_EQ(f.field.getStars()[1].x, right - 1.2f * 1.f + 1.2f * 10001.f);
  EXPECT_EQ(ScriptedRandom::count(), 1u);
}

TEST(StarField, StarsAreRotatedTilesOnLayerOne) {
  Field f(2);
  {
    ScriptedRandom r({0.0, 0.5, 0.5, 0.1275, 0.0, 0.25, 0.75, 0.1275});  // rotations 45.9 degrees
    f.field.fill();
  }
  Batch b, expected;
  f.field.draw(b.batch, 0.f, 1024.f);
  for (const OrvStar& s : f.field.getStars()) {
    EXPECT_FLOAT_EQ(s.rotation, 45.9f);
    expected.batch.addCenterRotatedTile(f.sprite, s.x, s.y, 1, 1.f, 0, s.scale, 45, 255, 255, 255, 255);
  }
  ASSERT_EQ(b.quads(), 2);
  EXPECT_EQ(std::memcmp(b.batch.getLayerVertices(1), expected.batch.getLayerVertices(1), 12 * sizeof(SpriteVertex)),
            0);
  EXPECT_NE(b.p0(1).x, b.p3(1).x);  // the second star (scale 0.5) has a size
}

TEST(StarField, EmptyFieldsAndStarsWithoutSprites) {
  struct Case {
    const char* what;
    int count;
    bool sprite, fill;
    int stars;
  };
  const Case cases[] = {
      {"no stars", 0, true, true, 0},
      {"a negative count", -5, true, true, 0},
      {"drawn before any fill", 4, true, false, 4},
      {"filled without star sprites", 4, false, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tavoSprite s = spriteOf(8, 8);
    StarField field(c.count, 1024, 768);
    if (c.sprite) field.addStarSprite(s);
    ScriptedRandom r({1.0});
    if (c.fill) field.fill();
    EXPECT_EQ(field.getStarCount(), c.stars);
    Batch b;
    CaptureFd err(2);
    field.draw(b.batch, 0, 1024);
    field.draw(b.batch, -5000, 1024);
    EXPECT_EQ(b.quads(), 0);
    EXPECT_EQ(err.text(), "");
  }
}

// Values that are not numbers reach the integer conversions defined.
TEST(StarField, RotationsThatAreNotNumbers) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Field f(2);
  f.field.rotationMin = nan;
  f.field.rotationMax = 1e30f;
  f.field.fill();
  Batch b;
  f.field.draw(b.batch, 0, 1024);
  f.field.draw(b.batch, nan, 1024);
  EXPECT_EQ(b.quads(), 4);
}
