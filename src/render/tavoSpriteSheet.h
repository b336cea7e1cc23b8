#pragma once
#include <lua.hpp>

#include <memory>

#include "render/LinearTexture.h"
#include "render/SpriteBatch.h"
#include "script/ScriptBinding.h"
#include "script/ScriptCallback.h"

// What a game draws sprites through: one texture, one layered batch, and the
// settings the renderer draws it with. Filled during the script's draw
// callback; the renderer draws and empties it after.
class tavoSpriteSheet {
 public:
  // (layers, sprites per layer, default layer, size factor), all required.
  explicit tavoSpriteSheet(lua_State* L);
  // Frees the batch, then the texture, then prints "deleted sprite sheet (%p)".
  ~tavoSpriteSheet();
  tavoSpriteSheet(const tavoSpriteSheet&) = delete;
  tavoSpriteSheet& operator=(const tavoSpriteSheet&) = delete;

  int loadTexture(lua_State* L);
  int setupTexture(lua_State* L);
  int clear(lua_State* L);
  int update(lua_State* L);
  int draw(lua_State* L);
  int addCenteredTile(lua_State* L);
  int addTile(lua_State* L);
  int addCenterRotatedTile(lua_State* L);
  int addCornerTile(lua_State* L);
  int addCornerColorTile(lua_State* L);
  int setBlendMode(lua_State* L);
  int setAlpha(lua_State* L);
  int setHasTexture(lua_State* L);
  int setSpriteLookupCallback(lua_State* L);

  // Attaches the texture in its present state to the batch, unless it holds
  // no picture: then the batch lets go of it and refuses adds.
  void attachTexture();
  // Whether the batch has a texture to draw with.
  bool isDrawable() const { return batch->getTexture() != nullptr; }

  SpriteBatch& getBatch() { return *batch; }
  const SpriteBatch& getBatch() const { return *batch; }
  LinearTexture& getTexture() { return *texture; }

  ScriptCallback lookup;  // kept for scripts that set one; nothing calls it
  int blendMode = 0;
  bool alpha = true;
  bool hasTexture = true;

  static const char className[];
  static const ScriptBinding<tavoSpriteSheet>::MemberEntry methods[];

 private:
  std::unique_ptr<LinearTexture> texture;
  std::unique_ptr<SpriteBatch> batch;
};
