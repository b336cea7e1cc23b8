// Entities as scripts use them, read back from the sheet's batch without GL:
// placement against the camera, tint, layer and flip; components; and the
// sprite, sheet and components an entity keeps alive.
#include <gtest/gtest.h>

#include <string>

#include "FakeTexture.h"
#include "Headless.h"
#include "PhysicsScene.h"
#include "physics/QelEntity.h"
#include "render/SpriteBatch.h"
#include "render/tavoSpriteSheet.h"

using tavotest::CaptureFd;
using tavotest::FakeTexture;

namespace {

// A screen point read from a batch vertex; the == and the << below let EXPECT_EQ compare corners
// and print a failing one as (x, y).
struct Corner {
  int x, y;
  bool operator==(const Corner& o) const { return x == o.x && y == o.y; }
};
std::ostream& operator<<(std::ostream& os, const Corner& c) { return os << "(" << c.x << ", " << c.y << ")"; }

// Every test starts with three Lua globals, sheet, sprite and e, where e already holds both; the
// helpers read what e:draw() left in the sheet's batch.
class EntityTest : public physicstest::PhysicsScene {
 protected:
  EntityTest() {
    // Default layer 1; an image of 16 x 8 at (8, 4) of a 64 x 64 texture.
    EXPECT_EQ(run("sheet = tavoSpriteSheet(3, 16, 1, 1)\n"
                  "sprite = tavoSprite() sprite:setTexX(8) sprite:setTexY(4) sprite:setTexWidth(16) "
                  "sprite:setTexHeight(8)\n"
                  "e = QelEntity() e:setSprite(sprite) e:setSheet(sheet)"),
              "");
    // This is set after the script, because batch() needs the global sheet to exist; the
    // function-local static is built once and shared by every test.
    static FakeTexture texture(64, 64);  // outlives every sheet of every test
    batch().setTexture(texture);
  }
  ~EntityTest() override {
    // Collecting here frees the test's sheet, which prints a line on stdout.
    CaptureFd quiet(1);  // "deleted sprite sheet"
    lua.collect();
  }
  // Checks the global sheet's type and pops it, so the Lua stack is left as it was found. The
  // reference stays valid only while that sheet lives, and the last test relies on this after
  // clearing the global.
  SpriteBatch& batch() {
    lua_getglobal(lua.L, "sheet");
    SpriteBatch& b = ScriptBinding<tavoSpriteSheet>::check(lua.L, -1)->getBatch();
    lua_pop(lua.L, 1);
    return b;
  }
  // Six vertices make one quad, so 12 vertices are 2 quads.
  int quads(int layer) { return batch().getVertexCount(layer) / 6; }
  const SpriteVertex& vertex(int layer, int corner) {
    // Corner k is vertex 0, 2, 3 or 4 of the six. The cases show corner 0 top-left, 1 top-right, 2
    // bottom-left and 3 bottom-right: setWidth moves corners 1 and 3, and setHeight moves 2 and 3.
    static const int vertexOf[4] = {0, 2, 3, 4};
    return batch().getLayerVertices(layer)[vertexOf[corner]];
  }
  Corner corner(int layer, int k) { return {vertex(layer, k).x, vertex(layer, k).y}; }
};

}  // namespace

// (The member table is checked in registry_test.)
TEST_F(EntityTest, SetPositionAndDrawReturnNothing) {
  // select('#', ...) counts the values returned, so 0 means neither call returns anything.
  EXPECT_EQ(eval("return select('#', e:setPosition(1, 2)) + select('#', e:draw())"), "0");
}

TEST_F(EntityTest, QuadFromPositionCameraAndSize) {
  struct Case {
    const char* setters;
    int layer;
    Corner p0, p1, p2, p3;
    int r, g, b, a;
  };
  // Parallax: (100 - 40 * 0.5, 50 - 20 * 0.5) = (80, 40). At zoom 2 this is times 1.5, so (120,
  // 60), and width 15 gives x 135. At scroll 1, (50 - 20) * 2 = 60 and height 5 * 2 gives 70. A
  // tint of 200 at alpha 128 is 200 * 128 / 255 = 100. 300.9 truncates to 300, whose low bits are
  // 44. setLayer truncates 2.9 to 2 and -0.5 to 0.
  const Case cases[] = {
      // no size: all four corners at the position
      {"e:setPosition(30, 40) e:setCamera(0, 0, 1)", 1, {30, 40}, {30, 40}, {30, 40}, {30, 40}, 255, 255, 255, 255},
      {"e:setWidth(10) e:setHeight(20)", 1, {0, 0}, {10, 0}, {0, 20}, {10, 20}, 255, 255, 255, 255},
      // parallax: the camera counts half
      {"e:setPosition(100, 50) e:setScrollFactor(0.5, 0.5) e:setCamera(40, 20, 1)", 1, {80, 40}, {80, 40},
       {80, 40}, {80, 40}, 255, 255, 255, 255},
      // zoom 2 at scroll 0.5: factors 1.5, about the screen origin
      {"e:setPosition(100, 50) e:setScrollFactor(0.5, 0.5) e:setCamera(40, 20, 2) e:setWidth(10)", 1, {120, 60},
       {135, 60}, {120, 60}, {135, 60}, 255, 255, 255, 255},
      // scroll 0 ignores camera and zoom; scroll 1 takes both in full
      {"e:setPosition(100, 50) e:setScrollFactor(0, 0) e:setCamera(40, 20, 3)", 1, {100, 50}, {100, 50},
       {100, 50}, {100, 50}, 255, 255, 255, 255},
      {"e:setPosition(100, 50) e:setCamera(40, 20, 2) e:setHeight(5)", 1, {120, 60}, {120, 60}, {120, 70},
       {120, 70}, 255, 255, 255, 255},
      // premultiplied tint; channels keep their low 8 bits
      {"e:setTint(200, 100, 50, 128)", 1, {0, 0}, {0, 0}, {0, 0}, {0, 0}, 100, 50, 25, 128},
      {"e:setTint(300.9, -1, 'x', '255')", 1, {0, 0}, {0, 0}, {0, 0}, {0, 0}, 44, 255, 255, 255},
      {"e:setTint(1, 2, 3, 4) e:setTint()", 1, {0, 0}, {0, 0}, {0, 0}, {0, 0}, 255, 255, 255, 255},
      {"e:setLayer(2.9)", 2, {0, 0}, {0, 0}, {0, 0}, {0, 0}, 255, 255, 255, 255},
      {"e:setLayer(-0.5)", 0, {0, 0}, {0, 0}, {0, 0}, {0, 0}, 255, 255, 255, 255},
      {"e:setLayer(2) e:setLayer(-1)", 1, {0, 0}, {0, 0}, {0, 0}, {0, 0}, 255, 255, 255, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setters);
    // Each case builds a fresh e on an emptied sheet, so the batch holds only this draw's quad;
    // ASSERT stops the loop at the first case that errors.
    ASSERT_EQ(run("e = QelEntity() e:setSprite(sprite) e:setSheet(sheet) sheet:clear() " + std::string(c.setters) +
                  " e:draw()"),
              "");
    ASSERT_EQ(quads(c.layer), 1);
    EXPECT_EQ(corner(c.layer, 0), c.p0);
    EXPECT_EQ(corner(c.layer, 1), c.p1);
    EXPECT_EQ(corner(c.layer, 2), c.p2);
    EXPECT_EQ(corner(c.layer, 3), c.p3);
    const SpriteVertex& v = vertex(c.layer, 0);
    EXPECT_EQ(int(v.r), c.r);
    EXPECT_EQ(int(v.g), c.g);
    EXPECT_EQ(int(v.b), c.b);
    EXPECT_EQ(int(v.a), c.a);
    // The rectangle is 16 x 8 at (8, 4) of 64 x 64, so corner 0 is at (8, 4) / 64 and corner 3 at
    // (24, 12) / 64, whatever the size or camera.
    EXPECT_FLOAT_EQ(v.u, 8.f / 64);  // the sprite's texture rectangle
    EXPECT_FLOAT_EQ(v.v, 4.f / 64);
    EXPECT_FLOAT_EQ(vertex(c.layer, 3).u, 24.f / 64);
    EXPECT_FLOAT_EQ(vertex(c.layer, 3).v, 12.f / 64);
  }
  // The flip goes to the batch: mirrored in u.
  ASSERT_EQ(run("e = QelEntity() e:setSprite(sprite) e:setSheet(sheet) sheet:clear() e:setFlip(1.7) e:draw()"), "");
  // setFlip(1.7) counts as on: corner 0 takes the right edge's u, 24 / 64, instead of 8 / 64.
  EXPECT_FLOAT_EQ(vertex(1, 0).u, 24.f / 64);
}

TEST_F(EntityTest, DrawsNothingWithoutSpriteSheetOrAlpha) {
  // Each case empties the layers and requires draw to add no quad on layers 0 to 2 and to print
  // nothing on stderr; alpha 256 keeps its low 8 bits, which are 0.
  const char* cases[] = {
      "e = QelEntity() e:setSheet(sheet)",
      "e = QelEntity() e:setSprite(sprite)",
      "e:setTint(255, 255, 255, 0)",
      "e:setTint(255, 255, 255, 256)",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    CaptureFd err(2);
    ASSERT_EQ(run(std::string("sheet:clear() ") + c + " e:draw()"), "");
    for (int layer = 0; layer < 3; ++layer) EXPECT_EQ(quads(layer), 0);
    EXPECT_EQ(err.text(), "");
  }
  // run returns the Lua error text, so each bad call is matched on the part that names the
  // expected and actual type.
  const char* wrong[][2] = {
      {"e:setSprite(sheet)", "(tavoSprite expected, got userdata)"},
      {"e:setSheet(sprite)", "(tavoSpriteSheet expected, got userdata)"},
      {"e:setSprite()", "(tavoSprite expected, got no value)"},
      {"e:setCamera(1, 2)", "bad argument #3 to 'setCamera' (number expected, got no value)"},
      {"e:setLayer('top')", "(number expected, got string)"},
  };
  for (const auto& w : wrong) {
    const std::string e = run(w[0]);
    EXPECT_NE(e.find(w[1]), std::string::npos) << w[0] << ": " << e;
  }
}

TEST_F(EntityTest, OneComponentOfEachName) {
  // c1 and c2 carry the same name, so after these three adds e holds a single component, and it is
  // c1.
  ASSERT_EQ(run("c1, c2 = QelComponent(), QelComponent() e:addComponent(c1) e:addComponent(c2) e:addComponent(c1)"),
            "");
  // The pointers stay valid after the pops because the globals e and c1 still reference them.
  lua_getglobal(lua.L, "e");
  QelEntity* e = ScriptBinding<QelEntity>::check(lua.L, -1);
  lua_getglobal(lua.L, "c1");
  QelComponent* c1 = ScriptBinding<QelComponent>::check(lua.L, -1);
  lua_pop(lua.L, 2);
  ASSERT_EQ(e->components.size(), 1u);  // both are named "QelComponent"
  EXPECT_EQ(e->components[0].get(), c1);
  EXPECT_EQ(c1->name, "QelComponent");
  EXPECT_EQ(c1->owner, e);

  const char* wrong[][2] = {
      {"e:addComponent(TavoBox2d())", "(QelComponent expected, got userdata)"},
      {"e:addComponent(5)", "(QelComponent expected, got number)"},
  };
  for (const auto& w : wrong) {
    const std::string err = run(w[0]);
    EXPECT_NE(err.find(w[1]), std::string::npos) << w[0] << ": " << err;
  }
  // Another entity takes the component over; the first one's going leaves it.
  ASSERT_EQ(run("f = QelEntity() f:addComponent(c1) e = nil"), "");
  lua.collect();
  EXPECT_EQ(eval("return tostring(c1):match('^QelComponent') ~= nil"), "true");
}

// alive holds its values weakly, so it sees the objects without keeping them; b is fetched while
// the global sheet still exists.
TEST_F(EntityTest, KeepsItsSpriteSheetAndComponentsAlive) {
  SpriteBatch& b = batch();
  ASSERT_EQ(run("alive = setmetatable({sprite = sprite, sheet = sheet, c = QelComponent()}, {__mode = 'v'})\n"
                "e:addComponent(alive.c) e:setPosition(5, 6) sprite, sheet = nil"),
            "");
  lua.collect();
  ASSERT_EQ(eval("return alive.sprite ~= nil and alive.sheet ~= nil and alive.c ~= nil"), "true");
  // With only e holding them, two draws add 12 vertices on layer 1, the first at x 5 from
  // setPosition.
  ASSERT_EQ(run("e:draw() e:draw()"), "");
  EXPECT_EQ(b.getVertexCount(1), 12);
  EXPECT_EQ(b.getLayerVertices(1)[0].x, 5);

  // Replacing them lets the old ones go; so does collecting the entity.
  ASSERT_EQ(run("e:setSprite(tavoSprite()) alive.sprite2 = tavoSprite()"), "");
  CaptureFd out(1);
  lua.collect();
  EXPECT_EQ(eval("return alive.sprite"), "nil");
  ASSERT_EQ(run("e = nil"), "");
  lua.collect();
  // next(alive) is nil only once every weak entry is gone, so dropping e freed the sheet, the
  // component and the remaining sprite.
  EXPECT_EQ(eval("return tostring(next(alive))"), "nil");
  EXPECT_NE(out.text().find("deleted sprite sheet"), std::string::npos);
}
