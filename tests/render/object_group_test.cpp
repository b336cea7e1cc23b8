// Object groups: transforms, bounds, what draw hands to the sheet's batch, and
// the script class's arguments and the sheet and sprites it keeps alive.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "FakeTexture.h"
#include "Headless.h"
#include "LuaTestState.h"
#include "ScriptGlobal.h"
#include "render/ObjectGroup.h"
#include "render/QuadGroup.h"
#include "render/SpriteBatch.h"
#include "render/tavoColor.h"
#include "render/tavoSprite.h"
#include "render/tavoSpriteSheet.h"
#include "script/ScriptBinding.h"

using tavotest::FakeTexture;
using tavotest::CaptureFd;

namespace {

// Texture rectangle and drawn size are both side, with the texture origin left at the sprite's
// defaults.
tavoSprite square(float side) {
  tavoSprite s;
  s.texWidth = s.texHeight = s.width = s.height = side;
  return s;
}

// Corners go clockwise from (x0, y0) as flat x, y pairs: (x0, y0), (x0 + side, y0), (x0 + side, y0
// + side), (x0, y0 + side). The flag passed is false and the colour defaults to opaque white.
void addSquare(QuadGroup& g, const tavoSprite& s, float x0, float y0, float side, ofColor c = {255, 255, 255, 255}) {
  const float corners[8] = {x0, y0, x0 + side, y0, x0 + side, y0 + side, x0, y0 + side};
  g.addCorners(&s, corners, c, false);
}

// A whole-number point, so stored vertex positions compare exactly; the stream operator lets gtest
// print a mismatching vector of them.
struct Pt {
  int x, y;
  bool operator==(const Pt& o) const { return x == o.x && y == o.y; }
};
std::ostream& operator<<(std::ostream& os, const Pt& p) { return os << "(" << p.x << ", " << p.y << ")"; }

// The four corners of a stored quad, P0..P3.
std::vector<Pt> quadAt(const SpriteBatch& b, int layer, int quad) {
  // Each quad takes six vertices; P0..P3 are read from vertices 0, 2, 3 and 4 of its block.
  const SpriteVertex* v = b.getLayerVertices(layer) + quad * 6;
  return {{v[0].x, v[0].y}, {v[2].x, v[2].y}, {v[3].x, v[3].y}, {v[4].x, v[4].y}};
}

// The raw bytes of the layer's vertices, so two draws can be compared byte for byte, colours and
// texture points included.
std::vector<unsigned char> layerBytes(const SpriteBatch& b, int layer) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.getLayerVertices(layer));
  return {p, p + std::size_t(b.getVertexCount(layer)) * sizeof(SpriteVertex)};
}

}  // namespace

TEST(QuadGroup, TransformsMoveEveryCorner) {
  const tavoSprite s = square(4);
  QuadGroup g;
  addSquare(g, s, 0, 0, 10);
  // Points into the group's stored corners, so every check below reads the values left by the
  // latest transform.
  const float* c = g.object(0).corners;

  g.rotate(float(M_PI / 2));
  EXPECT_NEAR(c[2], 0.f, 1e-5) << "(10, 0) turns to about (0, 10)";
  EXPECT_NEAR(c[3], 10.f, 1e-5);

  // Undoing the turn brings (10, 0) back exactly, not just nearly.
  g.resetTransform();
  EXPECT_EQ(c[2], 10.f) << "back to the shape it was added with";
  g.rotateAround(float(M_PI), 5, 5);
  EXPECT_NEAR(c[0], 10.f, 1e-5) << "(0, 0) about (5, 5) by pi";
  EXPECT_NEAR(c[1], 10.f, 1e-5);

  g.resetTransform();
  g.matrix(1, 0, 3, 0, 1, 4);  // moves by (3, 4) and stores that shape
  EXPECT_EQ(c[0], 3.f);
  EXPECT_EQ(c[1], 4.f);
  g.translate(100, 200);
  g.scale(2, 3);
  // Corner (10, 10), stored as (13, 14) by the matrix, is translated to (113, 214) and then scaled
  // to (226, 642): the calls apply in the order they are made.
  EXPECT_EQ(c[4], (13.f + 100.f) * 2.f);
  EXPECT_EQ(c[5], (14.f + 200.f) * 3.f);
  g.resetTransform();
  // The reset goes to the shape saved by matrix, not the one first added.
  EXPECT_EQ(std::vector<float>(c, c + 8), (std::vector<float>{3, 4, 13, 4, 13, 14, 3, 14}));

  g.translate(1, 1);
  // Saves the translated shape, with corner 0 at (4, 5), so the reset after the collapsing scale
  // returns there.
  g.storeTransform();
  g.scale(0, 0);
  g.resetTransform();
  EXPECT_EQ(c[0], 4.f);
}

TEST(QuadGroup, BoundsAreTruncatedWholeNumbers) {
  const tavoSprite s = square(4);
  QuadGroup empty;
  EXPECT_EQ(empty.getMinX(), 0);
  EXPECT_EQ(empty.getMaxY(), 0);
  EXPECT_EQ(empty.getCount(), 0u);

  QuadGroup g;
  // Bounds truncate toward zero: x of -3.7 gives -3 and 6.3 gives 6; y of 2.5 gives 2 and 12.5
  // gives 12.
  addSquare(g, s, -3.7f, 2.5f, 10);  // x from -3.7 to 6.3
  EXPECT_EQ(g.getMinX(), -3);
  EXPECT_EQ(g.getMaxX(), 6);
  EXPECT_EQ(g.getMinY(), 2);
  EXPECT_EQ(g.getMaxY(), 12);

  QuadGroup left;
  addSquare(left, s, -50, -40, 10);
  EXPECT_EQ(left.getMaxX(), 0) << "the maxima start from 0";
  EXPECT_EQ(left.getMaxY(), 0);
  EXPECT_EQ(left.getMinX(), -50);

  // The minimum starts from the first corner, (-50, 20), and finds 5 later.
  QuadGroup first;
  // The first corner, (-50, 20), seeds the minima; the later square at y 5 lowers minY to 5.
  const float corners[8] = {-50, 20, 0, 20, -50, 30, 0, 30};
  first.addCorners(&s, corners, ofColor(255, 255, 255), false);
  addSquare(first, s, 0, 5, 10);
  EXPECT_EQ(first.getMinY(), 5);
  EXPECT_EQ(first.getMinX(), -50);
  EXPECT_EQ(first.getCount(), 2u);
}

TEST(QuadGroup, DrawMapsCameraScrollFactorAndZoom) {
  FakeTexture tex(64, 64);
  SpriteBatch batch(2, 16, 1, 1);
  batch.setTexture(tex);
  const tavoSprite s = square(4);
  QuadGroup g;
  addSquare(g, s, 0, 0, 10);

  struct Case {
    float scrollX, scrollY, posX, posY;
    std::vector<Pt> want;
  };
  // Traced for the last case: with scroll factor 1, corner (0, 0) at position (3, 1), camera (5,
  // 5) and zoom 2 lands at ((0 + 3 - 5) * 2, (0 + 1 - 5) * 2) = (-4, -8). With scroll factor 0 the
  // corners come out as given.
  const Case cases[] = {
      // Corners in the order they were given: (0, 0), (10, 0), (10, 10), (0, 10).
      {1, 1, 0, 0, {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}}},
      {0, 0, 0, 0, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
      {1, 0, 0, 0, {{-10, 0}, {10, 0}, {10, 10}, {-10, 10}}},
      {1, 1, 3, 1, {{-4, -8}, {16, -8}, {16, 12}, {-4, 12}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.want));
    // Emptied before each case so the counts and the quad read belong to this draw alone.
    batch.clear(-1);
    g.setScrollFactor(c.scrollX, c.scrollY);
    g.setPosition(c.posX, c.posY);
    g.draw(&batch, 5, 5, 2);
    ASSERT_EQ(batch.getVertexCount(0), 6);
    EXPECT_EQ(batch.getVertexCount(1), 0) << "layer 0, not the default layer";
    EXPECT_EQ(quadAt(batch, 0, 0), c.want);
  }
  EXPECT_EQ(g.object(0).corners[2], 10.f) << "drawing leaves the corners as they were";
  EXPECT_EQ(g.camera[0], 5.f);

  // A red tint at half alpha over a white opaque quad: premultiplied.
  batch.clear(-1);
  g.setColor(255, 0, 0, 128);
  addSquare(g, s, 0, 0, 10, ofColor(255, 255, 255, 128));
  g.draw(&batch, 0, 0, 1);
  ASSERT_EQ(batch.getVertexCount(0), 12);
  const SpriteVertex* v = batch.getLayerVertices(0);
  // Opaque white under the tint keeps red 255 scaled by alpha 128: 255 * 128 / 255 = 128.
  EXPECT_EQ((std::vector<int>{v[0].r, v[0].g, v[0].b, v[0].a}), (std::vector<int>{128, 0, 0, 128}));
  // The half-alpha quad is multiplied again: 128 * 128 / 255 gives 64 for both red and alpha.
  EXPECT_EQ((std::vector<int>{v[6].r, v[6].g, v[6].b, v[6].a}), (std::vector<int>{64, 0, 0, 64}));

  // Without a batch only the camera changes.
  g.draw(nullptr, 7, 8, 1);
  EXPECT_EQ(g.camera[1], 8.f);
}

// The script class, over sheets whose batches have a texture without GL.
class GroupScript : public ::testing::Test {
 protected:
  // Bindings are registered before the chunk that constructs objects of these classes.
  void SetUp() override {
    ScriptBinding<tavoSprite>::Register(L);
    ScriptBinding<tavoSpriteSheet>::Register(L);
    ScriptBinding<tavoColor>::Register(L);
    ScriptBinding<ObjectGroup>::Register(L);
    ASSERT_EQ(lua.run("sprite = tavoSprite() sprite:setTexWidth(4) sprite:setTexHeight(4)"
                      " white = tavoColor(255, 255, 255)"
                      " sheet = tavoSpriteSheet(1, 100, 0, 1) other = tavoSpriteSheet(1, 100, 0, 1)"
                      " g = ObjectGroup()"),
              "");
    // Each sheet's batch gets the fake texture, so drawing through a sheet works without GL.
    for (const char* name : {"sheet", "other"}) object<tavoSpriteSheet>(name)->getBatch().setTexture(tex);
  }
  void TearDown() override {
    // Stdout is captured so anything printed while the objects are collected stays out of the test
    // output.
    CaptureFd quiet(1);
    lua.run("sprite, white, sheet, other, g = nil");
    for (int i = 0; i < 3; ++i) lua.collect();  // holders go first, then what they held
  }
  template <typename T>
  T* object(const char* global) {
    return tavotest::scriptGlobal<T>(L, global);
  }
  double number(const std::string& expr) { return tavotest::chunkNumber(L, expr); }

  FakeTexture tex{64, 64};  // outlives the sheets
  tavotest::LuaTestState lua;
  // Initialised from lua.L, so it must stay declared after lua.
  lua_State* const L = lua.L;
};

// Each bad argument, whether a wrong type in the colour or sprite slot or a nil coordinate, raises
// an error and adds no quad.
TEST_F(GroupScript, AddCornersChecksEverythingBeforeAdding) {
  EXPECT_EQ(number("g:getCount()"), 0);
  EXPECT_NE(lua.run("g:addCorners(sprite, 0, 0, 10, 0, 0, 10, 10, 10, 'red')").find("tavoColor expected"),
            std::string::npos);
  EXPECT_NE(lua.run("g:addCorners(white, 0, 0, 10, 0, 0, 10, 10, 10, white)").find("tavoSprite expected"),
            std::string::npos);
  EXPECT_NE(lua.run("g:addCorners(sprite, 0, 0, 10, 0, 0, 10, 10, nil, white)").find("number expected"),
            std::string::npos);
  EXPECT_EQ(number("g:getCount()"), 0) << "no quad left behind";
  // The trailing true sets the quad's flag; the second quad's x of -3.7 and y of 12 give a min x
  // of -3 and a max y of 12.
  ASSERT_EQ(lua.run("g:addCorners(sprite, 0, 0, 10, 0, 0, 10, 10, 10, white, true)"
                    " g:addCorners(sprite, -3.7, 0, 10, 0, 0, 10, 10, 12, white)"),
            "");
  EXPECT_EQ(number("g:getCount()"), 2);
  EXPECT_EQ(number("g:getMinX()"), -3);
  EXPECT_EQ(number("g:getMaxY()"), 12);
  EXPECT_TRUE(object<ObjectGroup>("g")->getGroup().object(0).flag);
  // The colour is copied: changing the colour object later changes nothing.
  ASSERT_EQ(lua.run("white:set(1, 2, 3)"), "");
  EXPECT_EQ(object<ObjectGroup>("g")->getGroup().object(0).colour.g, 255);
}

// No sheet has been set, so the draw reaches no batch; a call with only two of its three numbers
// is refused.
TEST_F(GroupScript, DrawBeforeASheetDrawsNothing) {
  ASSERT_EQ(lua.run("g:addCorners(sprite, 0, 0, 10, 0, 0, 10, 10, 10, white) g:draw(0, 0, 1)"), "");
  EXPECT_EQ(object<tavoSpriteSheet>("sheet")->getBatch().getVertexCount(0), 0);
  EXPECT_NE(lua.run("g:draw(0, 0)").find("number expected"), std::string::npos);
}

TEST_F(GroupScript, MethodsThatChangeNothingVisible) {
  const std::string setup =
      "g:setSheet(sheet) g:setColor(200, 100, 50, 180) g:setPosition(3, 4) g:setScrollFactor(0.5, 1)"
      " g:addCorners(sprite, 0, 0, 10, 0, 0, 10, 10, 10, white)"
      " g:addCorners(sprite, 20, 20, 40, 20, 20, 40, 40, 40, tavoColor(10, 20, 30, 40))";
  ASSERT_EQ(lua.run(setup + " g:draw(12, 7, 1.5)"), "");
  SpriteBatch& batch = object<tavoSpriteSheet>("sheet")->getBatch();
  // A snapshot of both quads, 12 vertices, to compare after the calls below.
  const auto before = layerBytes(batch, 0);
  ASSERT_EQ(before.size(), 12 * sizeof(SpriteVertex));
  EXPECT_NE(lua.run("g:setCircle(white)").find("tavoSprite expected"), std::string::npos);
  EXPECT_NE(lua.run("g:setRepulsor(1)").find("number expected"), std::string::npos);

  // The sheet is cleared and the same draw repeated, so equal bytes show that none of these calls
  // alters what is drawn; explode only sets the group's exploding flag.
  ASSERT_EQ(lua.run("sheet:clear() g:explode() g:setCamera() g:setCamera(1, 2, 3) g:addFromDef({}, 'x')"
                    " g:setCircle(sprite) g:setRepulsor(100, 100) g:setRepulsorPower(50) g:draw(12, 7, 1.5)"),
            "");
  EXPECT_EQ(layerBytes(batch, 0), before);
  EXPECT_TRUE(object<ObjectGroup>("g")->getGroup().exploding);
}

TEST_F(GroupScript, KeepsItsSheetAndSpritesAlive) {
  char sheetAddress[32];
  // The sheet's address in %p form, matching the deletion message expected once the sheet is
  // released.
  std::snprintf(sheetAddress, sizeof sheetAddress, "%p", static_cast<void*>(object<tavoSpriteSheet>("sheet")));
  SpriteBatch& batch = object<tavoSpriteSheet>("sheet")->getBatch();
  // The weak-valued table lets each sprite vanish once nothing else holds it; both sprites are
  // locals of do blocks, so only the group can keep them.
  ASSERT_EQ(lua.run("weak = setmetatable({}, {__mode = 'v'})"
                    " do local s = tavoSprite() s:setTexX(8) s:setTexWidth(4) s:setTexHeight(4)"
                    "   g:addCorners(s, 0, 0, 10, 0, 0, 10, 10, 10, white) weak.quad = s end"
                    " do local c = tavoSprite() g:setCircle(c) weak.circle = c end"
                    " g:setSheet(sheet)"),
            "");
  {
    CaptureFd out(1);
    ASSERT_EQ(lua.run("sheet = nil"), "");
    lua.collect();
    lua.collect();
    // No output means the sheet was not deleted: the group still holds it after the global is
    // cleared.
    EXPECT_EQ(out.text(), "");
  }
  EXPECT_EQ(number("weak.quad and 1 or 0"), 1) << "the quad's sprite is held";
  EXPECT_EQ(number("weak.circle and 1 or 0"), 0) << "setCircle keeps nothing";
  ASSERT_EQ(lua.run("g:draw(0, 0, 1)"), "");
  ASSERT_EQ(batch.getVertexCount(0), 6);
  // u is the texture x over the texture width, 8 / 64, so the quad still draws with the Lua-side
  // sprite that went out of scope.
  EXPECT_EQ(batch.getLayerVertices(0)[0].u, 8.f / 64.f) << "drawn with the dropped sprite's rectangle";

  // A new sheet lets go of the old one.
  CaptureFd out(1);
  ASSERT_EQ(lua.run("g:setSheet(other)"), "");
  lua.collect();
  lua.collect();
  // Replacing the sheet drops the group's hold, and collection then deletes the old sheet,
  // printing its address.
  EXPECT_EQ(out.text(), std::string("deleted sprite sheet (") + sheetAddress + ")\n");
  ASSERT_EQ(lua.run("g = nil"), "");
  lua.collect();
  lua.collect();
  // The quad's sprite was held only by the group, so it is freed along with the group.
  EXPECT_EQ(number("weak.quad and 1 or 0"), 0) << "released with the group";
}
