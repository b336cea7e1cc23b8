// The sprite sheet as scripts use it: construction, textures, the adders'
// arguments, the settings the renderer reads, and collection.
#include <gtest/gtest.h>

#include <cstdio>

#include "RenderScene.h"

using tavotest::CaptureFd;

namespace {

// This fixture adds helpers that read the vertex batch of the sheet held in the Lua global s.
class SpriteSheet : public rendertest::RenderScene {
 protected:
  struct Corner {
    int x, y;
    int r, g, b, a;
    float u, v;
  };
  // Corner k (P0..P3) of quad q in a layer of sheet "s".
  Corner corner(int layer, int q, int k) {
    // Each quad takes six vertices. Corners P0 to P3 are read from vertices 0, 2, 3 and 4 of its
    // block, so vertices 1 and 5 are never read here.
    static const int vertexOf[4] = {0, 2, 3, 4};
    const SpriteVertex& v = sheet("s")->getBatch().getLayerVertices(layer)[q * 6 + vertexOf[k]];
    return {v.x, v.y, v.r, v.g, v.b, v.a, v.u, v.v};
  }
  // With six vertices per quad, the layer's vertex count divided by 6 is its number of quads.
  int count(int layer) { return sheet("s")->getBatch().getVertexCount(layer) / 6; }
};

}  // namespace

TEST_F(SpriteSheet, ConstructionFromFourNumbers) {
  // The checks below read the four numbers as layer count, sprites per layer, default layer and
  // size factor.
  ASSERT_EQ(run("s = tavoSpriteSheet(3, 100, 1.9, 2) s:loadTexture('white.png', 0)"), "");
  SpriteBatch& b = sheet("s")->getBatch();
  EXPECT_EQ(b.getLayerCount(), 3);
  EXPECT_EQ(b.getSpritesPerLayer(), 100);
  EXPECT_EQ(b.getDefaultLayer(), 1);  // truncated
  EXPECT_EQ(b.getSizeFactor(), 2);
  EXPECT_EQ(sheet("s")->blendMode, 0);
  EXPECT_TRUE(sheet("s")->alpha);
  EXPECT_TRUE(sheet("s")->hasTexture);
  // A layer of -1 puts the quad on default layer 1.
  ASSERT_EQ(run("s:addTile(white, 0, 0, -1)"), "");
  EXPECT_EQ(count(1), 1);  // -1 is the default layer

  // A failed construction must leave the number of live textures unchanged.
  const int textures = ofTexture::liveObjects();
  EXPECT_NE(run("tavoSpriteSheet(3, 100, 1)").find("bad argument #4"), std::string::npos);
  EXPECT_NE(run("tavoSpriteSheet('three', 100, 1, 1)").find("bad argument #1"), std::string::npos);
  EXPECT_EQ(ofTexture::liveObjects(), textures);
}

TEST_F(SpriteSheet, AddsNeedATextureThatLoaded) {
  ASSERT_EQ(run("s = tavoSpriteSheet(2, 4, 0, 1)"), "");
  // The code must still run as Lua without error. The helper returns what was printed to stderr
  // (fd 2) while it ran.
  const auto refused = [&](const char* code) {
    CaptureFd err(2);
    EXPECT_EQ(run(code), "");
    return err.text();
  };
  const char* add = "s:addTile(white, 1, 1) s:addCenteredTile(white, 1, 1)";
  // Said once per sheet until a texture is attached again, however many adds
  // (frames) are refused meanwhile.
  const std::string once = "RENDER ERROR: No texture loaded!\n";
  EXPECT_EQ(refused(add), once);  // nothing loaded yet
  // setupTexture alone leaves the sheet without a picture, and the message was already printed, so
  // nothing new appears.
  EXPECT_EQ(refused(std::string("s:setupTexture() ").append(add).c_str()), "");  // nothing filled it either
  EXPECT_EQ(refused("for frame = 1, 60 do s:addTile(white, 1, 1) end"), "");
  EXPECT_EQ(count(0), 0);
  ASSERT_EQ(run("other = tavoSpriteSheet(2, 4, 0, 1)"), "");
  // A second sheet prints its own message, even though s has already printed one.
  EXPECT_EQ(refused("other:addTile(white, 1, 1) other:addTile(white, 1, 1)"), once);  // each sheet its own

  // loadTexture requires a second, numeric argument.
  EXPECT_NE(run("s:loadTexture('white.png')").find("#2 to 'loadTexture' (number expected, got no value)"),
            std::string::npos);
  // After a good load, both adds succeed and give two quads on layer 0.
  EXPECT_EQ(refused(std::string("s:loadTexture('white.png', 0) ").append(add).c_str()), "");
  EXPECT_EQ(count(0), 2);

  // A load that fails takes the old picture away: refused, not divided by 0,
  // and said again, once.
  EXPECT_EQ(refused(std::string("s:loadTexture('missing.png', 0) ").append(add).append(" ").append(add).c_str()),
            once);
  // Both rounds of adds after the failed load were dropped, and the sheet now reports itself as
  // not drawable.
  EXPECT_EQ(count(0), 0);
  EXPECT_FALSE(sheet("s")->isDrawable());
  // A third argument is accepted, and reloading white.png brings back drawing and a texture width
  // of 4.
  EXPECT_EQ(refused(std::string("s:loadTexture('white.png', 0, 'spare') ").append(add).c_str()), "");
  EXPECT_EQ(count(0), 2);
  EXPECT_EQ(sheet("s")->getBatch().getTextureWidth(), 4);
}

// Each case clears the sheet, runs one call, and checks corners P0 and P3 of the only quad on the
// expected layer. In the first case, spriteX 1 and spriteY 3 move P0 to 11,23. texWidth 2 and
// texHeight 4 put P3 at 13,27. Over the 4-wide texture, u at P3 is 2/4 = 0.5 and v is 4/4 = 1.
TEST_F(SpriteSheet, AddersPassTheirArguments) {
  ASSERT_EQ(run(R"(
    s = tavoSpriteSheet(3, 8, 0, 2)
    s:loadTexture('white.png', 0)
    sp = tavoSprite()
    sp:setWidth(10) sp:setHeight(6) sp:setTexWidth(2) sp:setTexHeight(4) sp:setSpriteX(1) sp:setSpriteY(3)
    sq = tavoSprite() sq:setTexWidth(32) sq:setTexHeight(32)
    red, green, blue, grey = tavoColor(255, 0, 0), tavoColor(0, 255, 0), tavoColor(0, 0, 255), tavoColor(9, 9, 9, 9)
  )"),
            "");
  struct Case {
    const char* call;
    int layer;
    Corner p0, p3;
  };
  // In the third case, layer 1.9 truncates to 1. The colour 300 lands as 44 and -1 as 255, so
  // colour values wrap modulo 256 rather than clamp.
  const Case cases[] = {
      {"s:addTile(sp, 10, 20)", 0, {11, 23, 255, 255, 255, 255, 0, 0}, {13, 27, 255, 255, 255, 255, .5f, 1}},
      {"s:addTile(sp, 10, 20, '2', 1, 1, 2, 3, 4)", 2, {17, 23, 1, 2, 3, 4, .5f, 0}, {19, 27, 1, 2, 3, 4, 0, 1}},
      {"s:addTile(sp, 10, 20, 1.9, nil, 300, -1)", 1, {11, 23, 44, 255, 255, 255, 0, 0}, {13, 27, 44, 255, 255, 255, .5f, 1}},
      // size factor 2, scale 1.5: half sizes 15 and 9
      {"s:addCenteredTile(sp, 100, 50, 0, 2, 1.5, 5, 6, 7, 8)", 0, {85, 41, 5, 6, 7, 8, 0, 1.5f}, {115, 59, 5, 6, 7, 8, 2.5f, 0}},
      // a 32 x 32 image turned a quarter: P0 goes from the upper left to the upper right
      {"s:addCenterRotatedTile(sq, 100, 50)", 0, {84, 34, 255, 255, 255, 255, 0, 0}, {115, 65, 255, 255, 255, 255, 8, 8}},
      {"s:addCenterRotatedTile(sq, 100, 50, 1, 0, 1, 90.7, 1, 2, 3, 4)", 1, {115, 34, 1, 2, 3, 4, 0, 0}, {84, 65, 1, 2, 3, 4, 8, 8}},
      {"s:addCenterRotatedTile(sq, 100, 50, 0, 0, 2)", 0, {68, 18, 255, 255, 255, 255, 0, 0}, {131, 81, 255, 255, 255, 255, 8, 8}},
      {"s:addCornerTile(sp, 1, 2, 3, 4, 5, 6, 7, 8, 2, 0, 9, 10, 11, 12)", 2, {1, 2, 9, 10, 11, 12, 0, 0}, {7, 8, 9, 10, 11, 12, .5f, 1}},
      {"s:addCornerTile(sp, 1, 2, 3, 4, 5, 6, 7, 8)", 0, {1, 2, 255, 255, 255, 255, 0, 0}, {7, 8, 255, 255, 255, 255, .5f, 1}},
      {"s:addCornerColorTile(sp, 1, 2, 3, 4, 5, 6, 7, 8, nil, nil, red, green, blue, grey)", 0,
       {1, 2, 255, 0, 0, 255, 0, 0}, {7, 8, 9, 9, 9, 9, .5f, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Clearing first makes the single quad checked the one this call added.
    ASSERT_EQ(run(std::string("s:clear() ") + c.call), "");
    ASSERT_EQ(count(c.layer), 1);
    for (int k : {0, 3}) {
      const Corner got = corner(c.layer, 0, k), want = k == 0 ? c.p0 : c.p3;
      EXPECT_EQ(got.x, want.x) << "P" << k;
      EXPECT_EQ(got.y, want.y) << "P" << k;
      EXPECT_EQ(got.r, want.r) << "P" << k;
      EXPECT_EQ(got.g, want.g) << "P" << k;
      EXPECT_EQ(got.b, want.b) << "P" << k;
      EXPECT_EQ(got.a, want.a) << "P" << k;
      EXPECT_FLOAT_EQ(got.u, want.u) << "P" << k;  // over the 4 x 4 texture
      EXPECT_FLOAT_EQ(got.v, want.v) << "P" << k;
    }
  }
  // The corner colours go one to a corner.
  EXPECT_EQ(corner(0, 0, 1).g, 255);
  EXPECT_EQ(corner(0, 0, 2).b, 255);

  const char* wrong[][2] = {
      {"s:addCornerColorTile(sp, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, red, green, blue)", "#15 to 'addCornerColorTile' (tavoColor expected, got no value)"},
      {"s:addCornerColorTile(sp, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, red, green, blue, sp)", "tavoColor expected"},
      {"s:addTile(red, 1, 2)", "tavoSprite expected"},
      {"s:addTile(sp, 1)", "#3 to 'addTile' (number expected, got no value)"},
      {"s:addCornerTile(sp, 1, 2, 3, 4, 5, 6, 7)", "#9 to 'addCornerTile' (number expected, got no value)"},
  };
  ASSERT_EQ(run("s:clear()"), "");
  // Each bad call must raise an error whose text contains the expected fragment. The message also
  // shows the full error if it does not.
  for (const auto& w : wrong) {
    const std::string e = run(w[0]);
    EXPECT_NE(e.find(w[1]), std::string::npos) << w[0] << ": " << e;
  }
  // None of the failed calls left a quad on any layer.
  for (int layer = 0; layer < 3; ++layer) EXPECT_EQ(count(layer), 0);
}

TEST_F(SpriteSheet, SettingsTheRendererReads) {
  ASSERT_EQ(run("s = newSheet()"), "");
  tavoSpriteSheet* s = sheet("s");
  struct Case {
    const char* code;
    int blendMode;
    bool alpha, hasTexture;
  };
  const Case cases[] = {
      {"s:setAlpha()", 0, false, true},        // no value is false
      {"s:setAlpha(0)", 0, true, true},        // 0 is true in Lua
      {"s:setHasTexture(nil)", 0, true, false},
      {"s:setHasTexture('yes')", 0, true, true},
      {"s:setBlendMode(2.9)", 2, true, true},
      {"s:setBlendMode(-7.5)", -7, true, true},
      {"s:setAlpha(false)", -7, false, true},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(run(c.code), "");
    EXPECT_EQ(s->blendMode, c.blendMode) << c.code;
    EXPECT_EQ(s->alpha, c.alpha) << c.code;
    EXPECT_EQ(s->hasTexture, c.hasTexture) << c.code;
  }
  EXPECT_NE(run("s:setBlendMode('add')").find("number expected, got string"), std::string::npos);

  // A negative time clamps to 0, and 1500.7 truncates to 1500.
  ASSERT_EQ(run("s:update(-10)"), "");
  EXPECT_EQ(s->getBatch().getTime(), 0u);
  ASSERT_EQ(run("s:update(1500.7)"), "");
  EXPECT_EQ(s->getBatch().getTime(), 1500u);
  EXPECT_NE(run("s:update()").find("number expected, got no value"), std::string::npos);

  ASSERT_EQ(run("box(s, 0, 0, 4, 4, 0) box(s, 0, 0, 4, 4, 2)"), "");
  // draw returns no values. clear then empties both layers that box filled.
  ASSERT_EQ(run("assert(select('#', s:draw()) == 0) s:clear()"), "");
  EXPECT_EQ(s->getBatch().getVertexCount(0) + s->getBatch().getVertexCount(2), 0);

  // A non-function argument raises no error and leaves no callback set.
  ASSERT_EQ(run("s:setSpriteLookupCallback('not a function')"), "");
  EXPECT_FALSE(s->lookup.hasCallback);
  ASSERT_EQ(run("function lookup() end s:setSpriteLookupCallback(lookup)"), "");
  ASSERT_TRUE(s->lookup.hasCallback);
  EXPECT_EQ(s->lookup.L, L);
  // The registry reference must point to the very function held in the global lookup. The two
  // pushed values are popped afterwards to keep the stack balanced.
  lua_rawgeti(L, LUA_REGISTRYINDEX, s->lookup.callbackRef);
  lua_getglobal(L, "lookup");
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  lua_pop(L, 2);
}

// Dropping the only reference must print the sheet's address once and release the texture that box
// caused to be created.
TEST_F(SpriteSheet, CollectionPrintsAndFreesTheTexture) {
  const int textures = ofTexture::liveObjects();
  ASSERT_EQ(run("s = newSheet() box(s, 0, 0, 4, 4, 0)"), "");
  EXPECT_EQ(ofTexture::liveObjects(), textures + 1);
  char expected[64];
  // The expected text formats the same pointer with %p, so its form matches the printed address.
  std::snprintf(expected, sizeof expected, "deleted sprite sheet (%p)\n", static_cast<void*>(sheet("s")));
  CaptureFd out(1);
  // This runs through luaL_dostring while stdout is captured. Two full cycles let the finalizer
  // run and the object be freed.
  luaL_dostring(L, "s = nil collectgarbage() collectgarbage()");
  EXPECT_EQ(out.text(), expected);
  EXPECT_EQ(ofTexture::liveObjects(), textures);
}
