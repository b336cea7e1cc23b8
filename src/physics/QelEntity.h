#pragma once
#include <lua.hpp>

#include <cstdint>
#include <vector>

#include "physics/QelComponent.h"
#include "render/tavoSprite.h"
#include "render/tavoSpriteSheet.h"
#include "script/ScriptBinding.h"
#include "script/ScriptRef.h"
#include "toolkit/ofColor.h"

// One sprite drawn as a quad into a sheet's batch, placed with a parallax
// scroll factor against a camera with zoom, tinted and flipped. It keeps its
// sprite, its sheet and its components alive; the components are only
// recorded.
class QelEntity {
 public:
  QelEntity() = default;
  explicit QelEntity(lua_State*) {}
  ~QelEntity();
  QelEntity(const QelEntity&) = delete;
  QelEntity& operator=(const QelEntity&) = delete;

  int addComponent(lua_State* L);
  int draw(lua_State* L);
  int setWidth(lua_State* L);
  int setHeight(lua_State* L);
  int setSprite(lua_State* L);
  int setSheet(lua_State* L);
  int setScrollFactor(lua_State* L);
  int setPosition(lua_State* L);
  int setCamera(lua_State* L);
  int setFlip(lua_State* L);
  int setLayer(lua_State* L);
  int setTint(lua_State* L);

  // The quad into the sheet's batch; nothing without a sprite, a sheet or
  // with alpha 0.
  void drawQuad();

  ScriptRef<tavoSprite> sprite;
  ScriptRef<tavoSpriteSheet> sheet;
  float x = 0, y = 0;
  float scrollX = 1, scrollY = 1;
  float cameraX = 0, cameraY = 0;
  // Offsets (0, 0), (w, 0), (0, h), (w, h) as x, y pairs.
  float corners[8] = {};
  ofColor tint{255, 255, 255, 255};
  int32_t flip = 0;
  int32_t layer = -1;
  float cameraZoom = 1;  // unscaled until setCamera
  bool hasSprite = false;
  std::vector<ScriptRef<QelComponent>> components;

  static const char className[];
  static const ScriptBinding<QelEntity>::MemberEntry methods[];
};
