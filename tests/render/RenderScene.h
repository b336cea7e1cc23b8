#pragma once
// A Lua state with the drawing classes, a renderer of the test's own and
// helpers to fill sheets from scripts and read the screen back.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "GlFixtures.h"
#include "Headless.h"
#include "LuaChunk.h"
#include "ScriptGlobal.h"
#include "render/RenderCore.h"
#include "render/tavoColor.h"
#include "render/tavoRenderer.h"
#include "render/tavoSprite.h"
#include "render/tavoSpriteSheet.h"
#include "script/MainThread.h"
#include "script/ScriptBinding.h"
#include "toolkit/ofMain.h"

namespace rendertest {

inline void registerDrawingClasses(lua_State* L) {
  ScriptBinding<tavoSprite>::Register(L);
  ScriptBinding<tavoSpriteSheet>::Register(L);
  ScriptBinding<tavoRenderer>::Register(L);
  ScriptBinding<tavoColor>::Register(L);
}

// Sheets in the scripts' own words: white.png is 4 x 4 opaque white, so a
// box shows its tint.
inline const char* kSceneHelpers = R"(
  white = tavoSprite()
  white:setTexWidth(4)
  white:setTexHeight(4)
  function newSheet(file)
    local s = tavoSpriteSheet(3, 16, 0, 1)
    if file ~= false then s:loadTexture(file or "white.png", 0) end
    return s
  end
  function box(sheet, x, y, w, h, layer, r, g, b, a)
    sheet:addCornerTile(white, x, y, x + w, y, x, y + h, x + w, y + h, layer, 0, r, g, b, a)
  end
)";

inline void expectRgb(tavotest::RGBA got, int r, int g, int b, const std::string& where, int tolerance = 3) {
  EXPECT_NEAR(got.r, r, tolerance) << where;
  EXPECT_NEAR(got.g, g, tolerance) << where;
  EXPECT_NEAR(got.b, b, tolerance) << where;
}

// The scene: images mounted, the example game's shaders, a renderer owned
// by the test. Everything it made is gone when it ends, GL objects included.
class RenderScene : public ::testing::Test {
 protected:
  void SetUp() override {
    tavotest::Headless::instance();
    ofSetDataPathRoot(tavotest::exampleDataPath());
    texturesBefore = ofTexture::liveObjects();
    shadersBefore = ofShader::liveObjects();
    mount = std::make_unique<Mount>(imagesDir());
    ASSERT_TRUE(mount->ok());
    L = luaL_newstate();
    luaL_openlibs(L);
    rememberMainThread(L);
    registerDrawingClasses(L);
    lua_pushlightuserdata(L, this);
    lua_pushcclosure(L, listSheet, 1);
    lua_setglobal(L, "listSheet");
    lua_pushlightuserdata(L, this);
    lua_pushcclosure(L, unlistSheet, 1);
    lua_setglobal(L, "unlistSheet");
    {
      tavotest::CaptureFd quiet(1);
      core = std::make_unique<RenderCore>();
    }
    ASSERT_EQ(run(kSceneHelpers), "");
  }

  void TearDown() override {
    core.reset();  // lets go of its sheets
    {
      tavotest::CaptureFd quiet(1);
      lua_close(L);
    }
    mount.reset();
    EXPECT_EQ(ofTexture::liveObjects(), texturesBefore);
    EXPECT_EQ(ofShader::liveObjects(), shadersBefore);
  }

  // Runs a chunk quietly (texture loads and collections print); "" or the error.
  std::string run(const std::string& code) {
    tavotest::CaptureFd quiet(1);
    return tavotest::runChunk(L, code, 0, "=scene");
  }

  tavoSpriteSheet* sheet(const char* global) { return tavotest::scriptGlobal<tavoSpriteSheet>(L, global); }

  // One frame of the renderer, then the screen's pixel.
  tavotest::RGBA frameAndPixel(int x, int y) {
    core->draw();
    return tavotest::Headless::instance().pixel(x, y);
  }

  static int listSheet(lua_State* L) {
    static_cast<RenderScene*>(lua_touserdata(L, lua_upvalueindex(1)))->core->appendSheet(L, 1);
    return 0;
  }
  static int unlistSheet(lua_State* L) {
    auto* scene = static_cast<RenderScene*>(lua_touserdata(L, lua_upvalueindex(1)));
    scene->core->removeSheet(ScriptBinding<tavoSpriteSheet>::check(L, 1));
    return 0;
  }

  lua_State* L = nullptr;
  std::unique_ptr<RenderCore> core;
  std::unique_ptr<Mount> mount;
  int texturesBefore = 0, shadersBefore = 0;
};

}  // namespace rendertest
