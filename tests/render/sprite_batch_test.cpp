// The batch's storage, quads, refusals and animation, read back from the
// vertex buffer; no GL and no Lua.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "FakeTexture.h"
#include "Headless.h"
#include "render/SpriteBatch.h"
#include "render/SpriteTriangles.h"
#include "render/tavoSprite.h"
#include "toolkit/ofMesh.h"
#include "toolkit/ofTexture.h"

using tavotest::CaptureFd;
using tavotest::FakeTexture;

namespace {

tavoSprite spriteRect(float texX, float texY, float texW, float texH) {
  tavoSprite s;
  s.texX = texX;
  s.texY = texY;
  s.texWidth = texW;
  s.texHeight = texH;
  return s;
}

bool addPlain(SpriteBatch& b, int layer, float x = 0, float y = 0) {
  tavoSprite s = spriteRect(0, 0, 16, 16);
  return b.addCornerTile(s, x, y, 0, x + 16, y, 0, x, y + 16, 0, x + 16, y + 16, 0, layer, 0, 255, 255, 255, 255);
}

struct Pt {
  int x, y;
  bool operator==(const Pt& o) const { return x == o.x && y == o.y; }
};
std::ostream& operator<<(std::ostream& os, const Pt& p) { return os << "(" << p.x << ", " << p.y << ")"; }

// Corners P0..P3 of the quad at a layer's vertex base.
std::vector<Pt> corners(const SpriteBatch& b, int layer, int quad = 0) {
  const SpriteVertex* v = b.getLayerVertices(layer) + quad * 6;
  return {{v[0].x, v[0].y}, {v[2].x, v[2].y}, {v[3].x, v[3].y}, {v[4].x, v[4].y}};
}

}  // namespace

TEST(SpriteBatch, RefusalsWriteOneLineAndAddNothing) {
  struct Case {
    const char* what;
    bool texture;
    int prefill;  // quads already in the layer
    int layer;
    const char* line;
  };
  const Case cases[] = {
      {"no texture", false, 0, 0, "RENDER ERROR: No texture loaded!\n"},
      {"no texture beats a bad layer", false, 0, 7, "RENDER ERROR: No texture loaded!\n"},
      {"layer count itself", true, 0, 3, "RENDER ERROR: Bogus layer '3'! Only 3 layers compiled!\n"},
      {"negative layer", true, 0, -2, "RENDER ERROR: Bogus layer '-2'! Only 3 layers compiled!\n"},
      {"eleventh quad", true, 10, 0, "RENDER ERROR: Layer 0 over allocated! Max 10 sprites per layer!\n"},
      {"eleventh quad via the default layer", true, 10, -1,
       "RENDER ERROR: Layer 1 over allocated! Max 10 sprites per layer!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeTexture tex(64, 64);
    SpriteBatch batch(3, 10, 1, 1);
    if (c.texture) batch.setTexture(tex);
    const int target = c.layer == -1 ? 1 : c.layer;
    for (int i = 0; i < c.prefill; ++i) ASSERT_TRUE(addPlain(batch, target));
    CaptureFd err(2);
    EXPECT_FALSE(addPlain(batch, c.layer));
    EXPECT_EQ(err.text(), c.line);
    for (int l = 0; l < 3; ++l) EXPECT_EQ(batch.getVertexCount(l), l == target ? c.prefill * 6 : 0);
    if (c.texture) {
      // Other layers still take quads.
      EXPECT_TRUE(addPlain(batch, 2));
      EXPECT_EQ(batch.getVertexCount(2), 6 + (target == 2 ? c.prefill * 6 : 0));
    }
  }
}

TEST(SpriteBatch, DefaultLayerClearAndAttachingEmpty) {
  FakeTexture tex(64, 64);
  SpriteBatch batch(3, 100, 1, 1);
  EXPECT_EQ(batch.getLayerCount(), 3);
  batch.setTexture(tex);
  ASSERT_TRUE(addPlain(batch, -1));
  ASSERT_TRUE(addPlain(batch, 0));
  ASSERT_TRUE(addPlain(batch, 2));
  EXPECT_EQ(batch.getVertexCount(1), 6);
  batch.clear(2);
  EXPECT_EQ(batch.getVertexCount(2), 0);
  EXPECT_EQ(batch.getVertexCount(0), 6);
  batch.clear(5);  // not a layer: nothing
  EXPECT_EQ(batch.getVertexCount(0), 6);
  // The data stays after emptying; only the counts go.
  batch.clear(-1);
  for (int l = 0; l < 3; ++l) EXPECT_EQ(batch.getVertexCount(l), 0);
  EXPECT_EQ(batch.getLayerVertices(0)[4].x, 16);
  ASSERT_TRUE(addPlain(batch, 0));
  batch.setTexture(tex);
  EXPECT_EQ(batch.getVertexCount(0), 0);
}

TEST(SpriteBatch, QuadLayoutCornersColoursAndPositions) {
  FakeTexture tex(64, 64);
  SpriteBatch batch(1, 4, 0, 1);
  batch.setTexture(tex);
  tavoSprite s = spriteRect(0, 0, 8, 8);
  const ofColor red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255), white(255, 255, 255);
  ASSERT_TRUE(batch.addCornerColorTile(s, 100.9f, -3.7f, 9, 200, 10, 9, 100, 300, 9, 200, 300, 9, 0, 0, red, green,
                                       blue, white));
  const SpriteVertex* v = batch.getLayerVertices(0);
  const Pt expected[6] = {{100, -3}, {100, -3}, {200, 10}, {100, 300}, {200, 300}, {200, 300}};
  const ofColor colours[6] = {red, red, green, blue, white, white};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ((Pt{v[i].x, v[i].y}), expected[i]);
    EXPECT_EQ(v[i].z, 0);
    EXPECT_EQ(v[i].r, colours[i].r);
    EXPECT_EQ(v[i].g, colours[i].g);
    EXPECT_EQ(v[i].b, colours[i].b);
    EXPECT_EQ(v[i].a, 255);
  }

  // Colour channels keep the low 8 bits of their value as a float: 2^24 + 1
  // becomes 2^24 on the way.
  ASSERT_TRUE(batch.addTile(s, 0, 0, 0, 0, 300, -1, 256, 16777217));
  EXPECT_EQ(v[6].r, 44);
  EXPECT_EQ(v[6].g, 255);
  EXPECT_EQ(v[6].b, 0);
  EXPECT_EQ(v[6].a, 0);
}

TEST(SpriteBatch, PositionsSaturateInsteadOfWrapping) {
  FakeTexture tex(64, 64);
  SpriteBatch batch(1, 4, 0, 1);
  batch.setTexture(tex);
  tavoSprite s = spriteRect(0, 0, 8, 8);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  ASSERT_TRUE(batch.addCornerTile(s, 40000.f, -40000.f, 0, 32767.9f, -32768.9f, 0, nan, inf, 0, -inf, 65536.f, 0, 0,
                                  0, 1, 2, 3, 4));
  EXPECT_EQ(corners(batch, 0), (std::vector<Pt>{{32767, -32768}, {32767, -32768}, {0, 32767}, {-32768, 32767}}));
}

TEST(SpriteBatch, FlipTable) {
  // Texture 512 x 256; rectangle at (128, 64) of 64 x 32: U 0.25 .. 0.375, V 0.25 .. 0.375.
  FakeTexture tex(512, 256);
  SpriteBatch batch(1, 8, 0, 1);
  batch.setTexture(tex);
  tavoSprite s = spriteRect(128, 64, 64, 32);
  const float a = 0.25f, b = 0.375f;
  struct UV {
    float u, v;
  };
  const UV table[4][4] = {
      {{a, a}, {b, a}, {a, b}, {b, b}},
      {{b, a}, {a, a}, {b, b}, {a, b}},
      {{a, b}, {b, b}, {a, a}, {b, a}},
      {{b, b}, {a, b}, {b, a}, {a, a}},
  };
  static const int kCorner[6] = {0, 0, 1, 2, 3, 3};
  for (int flip = 0; flip < 4; ++flip) {
    SCOPED_TRACE(flip);
    batch.clear(-1);
    ASSERT_TRUE(batch.addCornerTile(s, 0, 0, 0, 64, 0, 0, 0, 32, 0, 64, 32, 0, 0, flip, 255, 255, 255, 255));
    const SpriteVertex* v = batch.getLayerVertices(0);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(v[i].u, table[flip][kCorner[i]].u) << i;
      EXPECT_EQ(v[i].v, table[flip][kCorner[i]].v) << i;
    }
  }
  // Any other flip leaves the coordinates the store held (here flip 3's).
  for (int flip : {4, -1}) {
    batch.clear(-1);
    tavoSprite other = spriteRect(0, 0, 512, 256);
    ASSERT_TRUE(batch.addCornerTile(other, 1, 1, 0, 2, 1, 0, 1, 2, 0, 2, 2, 0, 0, flip, 255, 255, 255, 255));
    const SpriteVertex* v = batch.getLayerVertices(0);
    EXPECT_EQ(v[0].u, b);
    EXPECT_EQ(v[5].v, a);
    EXPECT_EQ(v[0].x, 1);
  }
}

TEST(SpriteBatch, TwoQuadsMakeOneStripWithDegenerateJoins) {
  FakeTexture tex(64, 64);
  SpriteBatch batch(1, 4, 0, 1);
  batch.setTexture(tex);
  ASSERT_TRUE(addPlain(batch, 0, 0, 0));
  ASSERT_TRUE(addPlain(batch, 0, 100, 50));
  ASSERT_EQ(batch.getVertexCount(0), 12);
  const SpriteVertex* v = batch.getLayerVertices(0);
  std::vector<int> visible;
  for (int i = 0; i + 2 < 12; ++i) {
    const double area = (v[i + 1].x - v[i].x) * double(v[i + 2].y - v[i].y) -
                        (v[i + 2].x - v[i].x) * double(v[i + 1].y - v[i].y);
    if (area != 0) visible.push_back(i);
  }
  // Each quad gives (P0, P1, P2) and (P1, P2, P3); every other triangle is flat.
  EXPECT_EQ(visible, (std::vector<int>{1, 2, 7, 8}));

  // Drawn as those triangles alone, in the strip's own vertex order.
  const std::vector<uint32_t> want = {2, 1, 3, 2, 3, 4, 8, 7, 9, 8, 9, 10};
  std::vector<uint32_t> quads(12);
  quadTriangleIndices(quads.data(), 2);
  EXPECT_EQ(quads, want);
  std::vector<uint32_t> strip;
  stripTriangleIndices(v, 12, strip);
  EXPECT_EQ(strip, want);
}

TEST(SpriteBatch, MeshesKeepTheStripsTrianglesAndJoins) {
  FakeTexture tex(64, 64);
  SpriteBatch batch(2, 8, 0, 1);
  batch.setTexture(tex);
  EXPECT_FALSE(batch.hasMesh());
  ASSERT_TRUE(addPlain(batch, 0, 0, 0));
  // Three vertices without joins of their own: the strip joins the quad's
  // last corner to them (a real triangle), and their odd count turns the
  // parity of what follows.
  ofMesh mesh;
  for (const ofVec3f& p : {ofVec3f(50, 0, 0), ofVec3f(60, 0, 0), ofVec3f(50, 10, 0)}) mesh.addVertex(p);
  ASSERT_TRUE(batch.addMesh(mesh));
  EXPECT_TRUE(batch.hasMesh());
  ASSERT_TRUE(addPlain(batch, 0, 100, 0));
  ASSERT_EQ(batch.getVertexCount(0), 15);

  std::vector<uint32_t> got;
  stripTriangleIndices(batch.getLayerVertices(0), 15, got);
  const std::vector<uint32_t> want = {
      2, 1, 3, 2, 3, 4,  // the first quad
      6, 5, 7,           // k = 5: its P3 and the mesh's first two (k = 4 has P3 twice)
      6, 7, 8,           // k = 6: the mesh's own triangle
      8, 7, 9,           // k = 7: the mesh's last two and the next quad's P0
      10, 11, 12,        // the next quad, now at even k = 10...
      12, 11, 13,        // ...and odd k = 11
  };
  EXPECT_EQ(got, want);

  // A quad added to another layer does not make that layer a mesh layer;
  // emptying layer 0 ends the mesh.
  ASSERT_TRUE(addPlain(batch, 1));
  batch.clear(0);
  EXPECT_FALSE(batch.hasMesh());
  ASSERT_TRUE(batch.addMesh(mesh));
  batch.clear(-1);
  EXPECT_FALSE(batch.hasMesh());
}

TEST(SpriteBatch, TextureCoordinatesUseTheStoredSize) {
  struct Case {
    const char* what;
    float w, h, storedW, storedH;
    int divW, divH;
  };
  const Case cases[] = {
      {"power-of-two atlas", 512, 256, 512, 256, 512, 256},
      {"100 x 60 picture in 128 x 64 storage", 100, 60, 128, 64, 128, 64},
      {"missing file: 0 x 0 picture in 1 x 1 storage", 0, 0, 1, 1, 1, 1},
      {"filled elsewhere: picture size only", 256, 128, 0, 0, 256, 128},
      {"never allocated", 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeTexture tex(c.w, c.h, c.storedW, c.storedH);
    SpriteBatch batch(1, 2, 0, 1);
    batch.setTexture(tex);
    EXPECT_EQ(batch.getTextureWidth(), c.divW);
    EXPECT_EQ(batch.getTextureHeight(), c.divH);
    tavoSprite s = spriteRect(50, 30, 25, 15);
    ASSERT_TRUE(batch.addCornerTile(s, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 255, 255, 255, 255));
    const SpriteVertex* v = batch.getLayerVertices(0);
    EXPECT_EQ(v[0].u, c.divW ? 50.f / float(c.divW) : 0.f);
    EXPECT_EQ(v[4].v, c.divH ? 30.f / float(c.divH) + 15.f / float(c.divH) : 0.f);
    EXPECT_TRUE(std::isfinite(v[4].u));
  }
}

TEST(SpriteBatch, ConstructionSizesAreChecked) {
  struct Case {
    int layers, sprites;
    bool accepted;
  };
  const Case cases[] = {
      {3, 10, true},        {0, 10, true},  {3, 0, true},
      {-1, 10, false},      {3, -1, false}, {INT_MAX, INT_MAX, false},
      {65536, 65536, false}, {2, INT_MAX / 6, false},  {1, INT_MAX / 6 + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.layers) + " x " + std::to_string(c.sprites));
    FakeTexture tex(64, 64);  // outlives the batch, which clears it when destroyed
    CaptureFd err(2);
    SpriteBatch batch(c.layers, c.sprites, 0, 1);
    std::string text = err.text();
    if (c.accepted) {
      EXPECT_EQ(text, "");
      EXPECT_EQ(batch.getLayerCount(), c.layers);
    } else {
      EXPECT_EQ(text, "RENDER ERROR: Cannot allocate " + std::to_string(c.layers) + " layers of " +
                          std::to_string(c.sprites) + " sprites!\n");
      EXPECT_EQ(batch.getLayerCount(), 0);
      batch.setTexture(tex);
      CaptureFd err2(2);
      EXPECT_FALSE(addPlain(batch, 0));
      EXPECT_EQ(err2.text(), "RENDER ERROR: Bogus layer '0'! Only 0 layers compiled!\n");
    }
  }
}

// 20,000 layers of 1,000 sprites hold 2.4 GB of vertices; the store takes
// memory only where quads are written.
TEST(SpriteBatch, AHugeStoreTakesMemoryOnlyWhereItIsDrawn) {
  auto residentKb = [] {
    const std::string status = tavotest::readFile("/proc/self/status");
    const auto at = status.find("VmRSS:");
    return at == std::string::npos ? 0L : std::stol(status.substr(at + 6));
  };
  const long before = residentKb();
  FakeTexture tex(64, 64);
  SpriteBatch batch(20000, 1000, 0, 1);
  ASSERT_EQ(batch.getLayerCount(), 20000);
  batch.setTexture(tex);
  for (int layer : {0, 1, 9999, 19999}) EXPECT_TRUE(addPlain(batch, layer));
  EXPECT_EQ(corners(batch, 19999)[3], (Pt{16, 16}));
  EXPECT_EQ(batch.getLayerVertices(5000)[0].x, 0);  // untouched vertices read as zero
  EXPECT_LT(residentKb() - before, 32 * 1024) << "kB resident after building the batch";
}

TEST(SpriteBatch, CornerTablesStartAtTheUprightCorners) {
  SpriteBatch batch(1, 1, 0, 1);
  const float h = 0.70710677f;
  const float signs[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  for (int t = 0; t < 4; ++t) {
    EXPECT_NEAR(batch.corner(t, 0).cos, signs[t][0] * h, 1e-6) << t;
    EXPECT_NEAR(batch.corner(t, 0).sin, signs[t][1] * h, 1e-6) << t;
  }
  // Entry k is base + k degrees: 45 + 45 is straight down.
  EXPECT_NEAR(batch.corner(3, 45).cos, 0, 1e-6);
  EXPECT_EQ(batch.corner(3, 45).sin, 1.f);
  // Rounded through a float fraction of a turn.
  EXPECT_EQ(batch.corner(0, 0).cos, static_cast<float>(std::cos(double(225.f / 360.f) * 6.283185307179586)));
}

// The animation step: frames after each step, table-driven from one start.
TEST(SpriteBatch, AnimationStep) {
  struct Case {
    const char* what;
    int total, skip, loops, frame;
    uint32_t start, step;  // clock of the first call and its advance per call
    int calls;
    std::vector<int> frames;
    int loopsAfter;
  };
  const Case cases[] = {
      {"one pass stops on the last frame", 4, 1, 1, 0, 1000, 50, 9, {1, 1, 1, 2, 2, 2, 3, 3, 3}, 0},
      {"endless loops cycle", 4, 1, -1, 0, 1000, 150, 6, {1, 2, 3, 0, 1, 2}, -1},
      {"no loops never moves", 4, 1, 0, 0, 1000, 150, 3, {0, 0, 0}, 0},
      {"skip 2 never reaches the last frame", 4, 2, 1, 0, 1000, 150, 5, {2, 0, 2, 0, 2}, 1},
      {"backwards ends on 0", 4, -1, 2, 3, 1000, 150, 6, {2, 1, 0, 0, 0, 0}, 0},
      {"a single frame never steps", 1, 1, 3, 0, 1000, 150, 3, {0, 0, 0}, 3},
      {"skip 0 stands still and keeps its loops", 4, 0, 2, 1, 1000, 150, 3, {1, 1, 1}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tavoSprite s;
    s.totalFrames = c.total;
    s.frameSkip = c.skip;
    s.loops = c.loops;
    s.frame = c.frame;
    s.frameDuration = 100;
    std::vector<int> frames;
    for (int i = 0; i < c.calls; ++i) {
      SpriteBatch::stepAnimation(s, c.start + uint32_t(i) * c.step);
      frames.push_back(s.frame);
    }
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(s.loops, c.loopsAfter);
  }
}

TEST(SpriteBatch, AnimationStepsOncePerClockEvenWhenRefused) {
  SpriteBatch batch(1, 4, 0, 1);  // no texture: every add is refused
  batch.setTime(500);
  tavoSprite s;
  s.totalFrames = 4;
  s.frameSkip = 1;
  s.loops = -1;
  s.frameDuration = 100;
  CaptureFd err(2);
  EXPECT_FALSE(batch.addTile(s, 0, 0, 0, 0, 255, 255, 255, 255));
  EXPECT_FALSE(batch.addCenteredTile(s, 0, 0, 0, 0, 1, 255, 255, 255, 255));
  EXPECT_EQ(s.frame, 1);
  EXPECT_EQ(s.nextFrameTime, 600u);
  // The next step counts from the clock, and only after it passes.
  batch.setTime(600);
  batch.addTile(s, 0, 0, 0, 0, 255, 255, 255, 255);
  EXPECT_EQ(s.frame, 1);
  batch.setTime(601);
  batch.addTile(s, 0, 0, 0, 0, 255, 255, 255, 255);
  EXPECT_EQ(s.frame, 2);
  EXPECT_EQ(s.nextFrameTime, 701u);
  // Extreme skips do not overflow.
  s.frameSkip = INT_MAX;
  batch.setTime(800);
  batch.addTile(s, 0, 0, 0, 0, 255, 255, 255, 255);
  EXPECT_EQ(s.frame, 0);
}

TEST(SpriteBatch, AddTilePlacement) {
  FakeTexture tex(256, 256);
  SpriteBatch batch(1, 8, 0, 3);  // sizeFactor is not applied to plain tiles
  batch.setTexture(tex);
  tavoSprite s = spriteRect(16, 32, 40, 20);
  s.width = 64;
  s.spriteX = 10;
  s.spriteY = 5;
  ASSERT_TRUE(batch.addTile(s, 100, 50, 0, 1, 255, 255, 255, 255));
  EXPECT_EQ(corners(batch, 0, 0), (std::vector<Pt>{{114, 55}, {154, 55}, {114, 75}, {154, 75}}));
  for (int flip : {0, 2, 3}) {
    batch.clear(-1);
    ASSERT_TRUE(batch.addTile(s, 100, 50, 0, flip, 255, 255, 255, 255));
    EXPECT_EQ(corners(batch, 0)[0], (Pt{110, 55})) << flip;
  }
  // The texture rectangle is the sprite's, whatever its frame.
  const SpriteVertex* v = batch.getLayerVertices(0);
  batch.clear(-1);
  s.frame = 2;
  ASSERT_TRUE(batch.addTile(s, 0, 0, 0, 0, 255, 255, 255, 255));
  EXPECT_EQ(v[0].u, 16.f / 256.f);
  EXPECT_EQ(v[4].v, 32.f / 256.f + 20.f / 256.f);
}

TEST(SpriteBatch, AddCenteredTileSizeAndCell) {
  FakeTexture tex(512, 256);
  SpriteBatch batch(1, 8, 0, 2);
  batch.setTexture(tex);
  tavoSprite s;
  s.width = 10;
  s.height = 10;
  s.index = 2;
  s.frame = 3;
  s.loops = -1;
  s.texX = 999;  // not used by centred tiles
  ASSERT_TRUE(batch.addCenteredTile(s, 0, 0, 0, 0, 2, 255, 255, 255, 255));
  EXPECT_EQ(corners(batch, 0), (std::vector<Pt>{{-20, -20}, {20, -20}, {-20, 20}, {20, 20}}));
  const SpriteVertex* v = batch.getLayerVertices(0);
  // Cell: frames along x, indexes down.
  EXPECT_EQ(v[0].u, 30.f / 512.f);
  EXPECT_EQ(v[0].v, 20.f / 256.f);
  EXPECT_EQ(v[4].u, 30.f / 512.f + 10.f / 512.f);

  // Loops used up: the end frame's cell, frame 0; a negative end frame keeps the sprite's own.
  s.loops = 0;
  s.endFrame = 1;
  batch.clear(-1);
  ASSERT_TRUE(batch.addCenteredTile(s, 0, 0, 0, 0, 1, 255, 255, 255, 255));
  EXPECT_EQ(v[0].u, 0.f);
  EXPECT_EQ(v[0].v, 10.f / 256.f);
  s.endFrame = -1;
  batch.clear(-1);
  ASSERT_TRUE(batch.addCenteredTile(s, 0, 0, 0, 0, 1, 255, 255, 255, 255));
  EXPECT_EQ(v[0].u, 30.f / 512.f);
  EXPECT_EQ(v[0].v, 20.f / 256.f);
}

TEST(SpriteBatch, AddCenterRotatedTile) {
  FakeTexture tex(256, 256);
  SpriteBatch batch(1, 16, 0, 1);
  batch.setTexture(tex);
  tavoSprite square = spriteRect(0, 0, 32, 32);
  auto rotated = [&](const tavoSprite& s, float x, float y, float scale, int rotation) {
    batch.clear(-1);
    EXPECT_TRUE(batch.addCenterRotatedTile(s, x, y, 0, 1.0f, 0, scale, rotation, 255, 255, 255, 255));
    return corners(batch, 0);
  };
  // Radius floor(22.627) = 22 from the floored centre (100, 50): 22 x 0.7071 = 15.556.
  const std::vector<Pt> upright{{84, 34}, {115, 34}, {84, 65}, {115, 65}};
  EXPECT_EQ(rotated(square, 100.7f, 50.2f, 1, 0), upright);
  // A quarter turn clockwise brings P0 to the upper right.
  EXPECT_EQ(rotated(square, 100.7f, 50.2f, 1, 90)[0], (Pt{115, 34}));
  EXPECT_EQ(rotated(square, 100.7f, 50.2f, 1, -90), rotated(square, 100.7f, 50.2f, 1, 270));
  EXPECT_EQ(rotated(square, 100.7f, 50.2f, 1, 360), upright);
  EXPECT_EQ(rotated(square, 100.7f, 50.2f, 1, INT_MIN), rotated(square, 100.7f, 50.2f, 1, INT_MIN % 360 + 360));
  // The centre is floored, not truncated: (-10.5, -0.25) counts from (-11, -1).
  EXPECT_EQ(rotated(square, -10.5f, -0.25f, 1, 0), (std::vector<Pt>{{-26, -16}, {4, -16}, {-26, 14}, {4, 14}}));

  // A 2:1 image keeps its shape: the diagonal leans 18 degrees off 45.
  tavoSprite wide = spriteRect(0, 0, 200, 100);
  const std::vector<Pt> box = rotated(wide, 500, 500, 1, 0);
  const Pt expect[4] = {{400, 450}, {600, 450}, {400, 550}, {600, 550}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(box[i].x, expect[i].x, 2) << i;
    EXPECT_NEAR(box[i].y, expect[i].y, 2) << i;
  }
  // NaN sizes reach no integer conversion.
  tavoSprite broken = spriteRect(0, 0, std::numeric_limits<float>::quiet_NaN(), 4);
  EXPECT_EQ(rotated(broken, 10, 10, 1, 0)[0], (Pt{0, 0}));
}

// The rotated adder against the formulas written out one value at a time,
// over many sizes, scales, angles and centres (negative, fractional, huge).
TEST(SpriteBatch, AddCenterRotatedTileMatchesTheFormulas) {
  FakeTexture tex(256, 256);
  SpriteBatch batch(1, 1, 0, 1);
  batch.setTexture(tex);
  const auto store = [](float v) -> int {
    if (std::isnan(v)) return 0;
    return int(std::trunc(std::clamp(v, -32768.f, 32767.f)));
  };
  uint32_t seed = 12345;
  const auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return float(seed >> 8) / float(1u << 24);  // 0 to 1
  };
  for (int i = 0; i < 5000; ++i) {
    tavoSprite s = spriteRect(0, 0, 1 + next() * 300, 1 + next() * 300);
    if (i % 7 == 0) s.texHeight = s.texWidth;
    const float scale = i % 11 == 0 ? 5000.f : next() * 4;
    const float x = (next() - 0.5f) * (i % 13 == 0 ? 1e6f : 2000.f), y = (next() - 0.5f) * 2000.f;
    const int rotation = int((next() - 0.5f) * 2000);
    batch.clear(-1);
    ASSERT_TRUE(batch.addCenterRotatedTile(s, x, y, 0, 1.0f, 0, scale, rotation, 255, 255, 255, 255));

    const float tw = s.texWidth, th = s.texHeight;
    const int delta = tw == th ? 0 : int(double(atan2f(tw * 0.5f, th * 0.5f)) * 57.29577951308232 + -45.0);
    const float hw = tw * scale * 0.5f, hh = th * scale * 0.5f;
    const float fr = floorf(sqrtf(hw * hw + hh * hh)), fx = floorf(x), fy = floorf(y);
    const int rot = ((rotation % 360) + 360) % 360;
    const int a1 = ((rot + delta) % 360 + 360) % 360, a2 = ((rot - delta) % 360 + 360) % 360;
    const int tables[4] = {0, 1, 2, 3}, entries[4] = {a2, a1, a1, a2};
    std::vector<Pt> want;
    for (int c = 0; c < 4; ++c) {
      const auto& d = batch.corner(tables[c], entries[c]);
      want.push_back({store(fx + fr * d.cos), store(fy + fr * d.sin)});
    }
    ASSERT_EQ(corners(batch, 0), want) << "case " << i << " at " << x << ", " << y << " rotation " << rotation;
  }
}

TEST(SpriteBatch, AddMesh) {
  FakeTexture tex(512, 256);
  SpriteBatch batch(2, 3, 1, 1);  // layer 0 holds 18 vertices
  batch.setTexture(tex);
  ASSERT_TRUE(addPlain(batch, 0));
  ASSERT_TRUE(addPlain(batch, 0));
  ofMesh mesh;
  for (int i = 0; i < 5; ++i) {
    mesh.addVertex(ofVec3f(10.9f + float(i), -2.5f, 7.8f));
    mesh.addColor(ofFloatColor(1.f, 0.5f, 0.f, 1.f));
    mesh.addTexCoord(ofVec2f(64.f, 128.f));
  }
  ASSERT_TRUE(batch.addMesh(mesh));
  EXPECT_EQ(batch.getVertexCount(0), 17);
  EXPECT_EQ(batch.getVertexCount(1), 0);
  const SpriteVertex& v = batch.getLayerVertices(0)[12];
  EXPECT_EQ(v.x, 10);
  EXPECT_EQ(v.y, -2);
  EXPECT_EQ(v.z, 7);  // meshes keep their z
  EXPECT_EQ(v.r, 255);
  EXPECT_EQ(v.g, 127);
  EXPECT_EQ(v.b, 0);
  EXPECT_EQ(v.u, 0.125f);
  EXPECT_EQ(v.v, 0.5f);

  // One vertex of room is left: a quad no longer fits, nor does a 2-vertex mesh.
  CaptureFd err(2);
  EXPECT_FALSE(addPlain(batch, 0));
  ofMesh two;
  two.addVertex(ofVec3f(1, 1, 0));
  two.addVertex(ofVec3f(2, 2, 0));
  EXPECT_FALSE(batch.addMesh(two));
  EXPECT_EQ(err.text(), "RENDER ERROR: Layer 0 over allocated! Max 3 sprites per layer!\n"
                        "RENDER ERROR: Layer 0 over allocated! Max 3 sprites per layer!\n");
  EXPECT_EQ(batch.getVertexCount(0), 17);
  EXPECT_EQ(batch.getVertexCount(1), 0);  // nothing spilled into layer 1

  // Missing colours and coordinates: opaque white at 0, 0. An empty mesh does nothing.
  ofMesh bare;
  bare.addVertex(ofVec3f(3, 4, 0));
  EXPECT_TRUE(batch.addMesh(bare));
  const SpriteVertex& w = batch.getLayerVertices(0)[17];
  EXPECT_EQ(w.x, 3);
  EXPECT_EQ(w.a, 255);
  EXPECT_EQ(w.r, 255);
  EXPECT_EQ(w.u, 0.f);
  EXPECT_TRUE(batch.addMesh(ofMesh()));
  EXPECT_EQ(batch.getVertexCount(0), 18);
}

TEST(SpriteBatch, AddMeshNeedsNoTexture) {
  SpriteBatch batch(1, 2, 0, 1);
  ofMesh mesh;
  mesh.addVertex(ofVec3f(1, 2, 3));
  mesh.addColor(ofFloatColor(std::numeric_limits<float>::quiet_NaN(), 2.f, -1.f, 1.f));
  mesh.addTexCoord(ofVec2f(5, 5));
  EXPECT_TRUE(batch.addMesh(mesh));
  const SpriteVertex& v = batch.getLayerVertices(0)[0];
  EXPECT_EQ(v.r, 0);        // NaN gives 0
  EXPECT_EQ(v.g, 510 & 255);  // low 8 bits
  EXPECT_EQ(v.b, 1);          // -255 keeps its low 8 bits
  EXPECT_EQ(v.u, 0.f);        // no texture: no division by zero
}
