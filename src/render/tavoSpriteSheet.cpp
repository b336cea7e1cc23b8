/*
 * Gives scripts a sprite sheet: one owned texture and one owned SpriteBatch, both made in the
 * constructor. The add methods queue tiles of a tavoSprite into the batch with a position, layer,
 * flip, scale, rotation and colour, and update sets the batch's clock. The texture reaches the
 * batch only through attachTexture, which loadTexture and setupTexture call. A texture changed
 * from outside, as tavoPVRtoSpriteSheet does, therefore takes effect only after setupTexture. draw
 * does nothing; blendMode, alpha, hasTexture and the lookup callback are only stored by these
 * methods.
 */
#include "render/tavoSpriteSheet.h"

#include <GL/gl.h>

#include <cstdio>

#include "render/tavoColor.h"
#include "render/tavoSprite.h"
#include "script/ScriptArgs.h"

namespace {
tavoSprite& spriteAt(lua_State* L, int narg) { return *ScriptBinding<tavoSprite>::check(L, narg); }

// A layer goes through a float before it is truncated.
int layerAt(lua_State* L, int narg) { return truncToInt(double(float(optNumber(L, narg, -1)))); }

// Whole integers, not optColor's channels: the batch stores each through a
// float, so from 2^24 on its low bits are those of the rounded value.
struct Rgba {
  int r, g, b, a;
};
Rgba rgbaFrom(lua_State* L, int narg) {
  // Each channel defaults to 255 on its own. If slots 8 and 9 hold 10 and 20, rgbaFrom(L, 8) gives
  // {10, 20, 255, 255}.
  return {optInt(L, narg, 255), optInt(L, narg + 1, 255), optInt(L, narg + 2, 255), optInt(L, narg + 3, 255)};
}
}  // namespace

const char tavoSpriteSheet::className[] = "tavoSpriteSheet";

const ScriptBinding<tavoSpriteSheet>::MemberEntry tavoSpriteSheet::methods[] = {
    {"loadTexture", &tavoSpriteSheet::loadTexture},
    {"setupTexture", &tavoSpriteSheet::setupTexture},
    {"clear", &tavoSpriteSheet::clear},
    {"update", &tavoSpriteSheet::update},
    {"draw", &tavoSpriteSheet::draw},
    {"addCenteredTile", &tavoSpriteSheet::addCenteredTile},
    {"addTile", &tavoSpriteSheet::addTile},
    {"addCenterRotatedTile", &tavoSpriteSheet::addCenterRotatedTile},
    {"addCornerTile", &tavoSpriteSheet::addCornerTile},
    {"addCornerColorTile", &tavoSpriteSheet::addCornerColorTile},
    {"setBlendMode", &tavoSpriteSheet::setBlendMode},
    {"setAlpha", &tavoSpriteSheet::setAlpha},
    {"setHasTexture", &tavoSpriteSheet::setHasTexture},
    {"setSpriteLookupCallback", &tavoSpriteSheet::setSpriteLookupCallback},
    {nullptr, nullptr},
};

tavoSpriteSheet::tavoSpriteSheet(lua_State* L) {
  // Every argument is read before anything is made.
  const int layers = checkInt(L, 1);
  const int spritesPerLayer = checkInt(L, 2);
  const int defaultLayer = checkInt(L, 3);
  const int sizeFactor = checkInt(L, 4);
  texture = std::make_unique<LinearTexture>();
  batch = std::make_unique<SpriteBatch>(layers, spritesPerLayer, defaultLayer, sizeFactor);
}

tavoSpriteSheet::~tavoSpriteSheet() {
  // The batch is released before the texture, since attachTexture may have handed it that texture.
  batch.reset();
  texture.reset();
  std::printf("deleted sprite sheet (%p)\n", static_cast<void*>(this));
  std::fflush(stdout);
}

// Re-checks on every call, so a texture that has since lost its picture is detached the next time
// round.
void tavoSpriteSheet::attachTexture() {
  // A texture without a picture (a file that failed to load) would make every
  // texture coordinate a division by zero.
  if (texture->isAllocated() && texture->getWidth() >= 1.f && texture->getHeight() >= 1.f)
    batch->setTexture(*texture);
  else
    batch->detachTexture();
}

int tavoSpriteSheet::loadTexture(lua_State* L) {
  const char* path = checkString(L, 2);
  checkNumber(L, 3);  // required, not used
  // Loads as GL_RGBA, then re-attaches at once, so a failed load detaches rather than leaving the
  // old texture.
  texture->loadTexture(path, GL_RGBA);
  attachTexture();
  return 0;
}

int tavoSpriteSheet::setupTexture(lua_State*) {
  attachTexture();
  return 0;
}

int tavoSpriteSheet::clear(lua_State*) {
  // Passes -1 to the batch's clear, the same value layerAt gives when no layer is supplied.
  batch->clear(-1);
  return 0;
}

int tavoSpriteSheet::update(lua_State* L) {
  // Truncated to an unsigned 32-bit value, the same type as a sprite's nextFrameTime.
  batch->setTime(truncToUint32(checkNumber(L, 2)));
  return 0;
}

// Accepts any arguments and returns no values; calling it draws none of the queued tiles.
int tavoSpriteSheet::draw(lua_State*) { return 0; }

int tavoSpriteSheet::addCenteredTile(lua_State* L) {
  tavoSprite& sprite = spriteAt(L, 2);
  const float x = checkFloat(L, 3), y = checkFloat(L, 4);
  // Example: a layer of 2.9 becomes 2, an omitted one -1, and 16777217 becomes 16777216 through
  // the float.
  const int layer = layerAt(L, 5);
  const int flip = optInt(L, 6, 0);
  // Scale defaults to 1.0 and is narrowed to a float.
  const float scale = float(optNumber(L, 7, 1.0));
  const Rgba c = rgbaFrom(L, 8);
  batch->addCenteredTile(sprite, x, y, layer, flip, scale, c.r, c.g, c.b, c.a);
  return 0;
}

int tavoSpriteSheet::addTile(lua_State* L) {
  tavoSprite& sprite = spriteAt(L, 2);
  const float x = checkFloat(L, 3), y = checkFloat(L, 4);
  const int layer = layerAt(L, 5);
  const int flip = optInt(L, 6, 0);
  const Rgba c = rgbaFrom(L, 7);
  batch->addTile(sprite, x, y, layer, flip, c.r, c.g, c.b, c.a);
  return 0;
}

int tavoSpriteSheet::addCenterRotatedTile(lua_State* L) {
  tavoSprite& sprite = spriteAt(L, 2);
  const float x = checkFloat(L, 3), y = checkFloat(L, 4);
  const int layer = layerAt(L, 5);
  const int flip = optInt(L, 6, 0);
  const float scale = float(optNumber(L, 7, 1.0));
  const int rotation = optInt(L, 8, 0);
  const Rgba c = rgbaFrom(L, 9);
  // The batch gets a fixed 1.0f between layer and flip that scripts cannot set.
  batch->addCenterRotatedTile(sprite, x, y, layer, 1.0f, flip, scale, rotation, c.r, c.g, c.b, c.a);
  return 0;
}

int tavoSpriteSheet::addCornerTile(lua_State* L) {
  tavoSprite& sprite = spriteAt(L, 2);
  float p[8];
  // Eight required numbers in slots 3 to 10, read as four (x, y) corners. The batch gets a z of 0
  // for every corner.
  for (int i = 0; i < 8; ++i) p[i] = checkFloat(L, 3 + i);
  // This places the layer at 11, flip at 12 and the colour from slot 13 on.
  const int layer = layerAt(L, 11);
  const int flip = optInt(L, 12, 0);
  const Rgba c = rgbaFrom(L, 13);
  batch->addCornerTile(sprite, p[0], p[1], 0, p[2], p[3], 0, p[4], p[5], 0, p[6], p[7], 0, layer, flip, c.r, c.g, c.b,
                       c.a);
  return 0;
}

int tavoSpriteSheet::addCornerColorTile(lua_State* L) {
  tavoSprite& sprite = spriteAt(L, 2);
  float p[8];
  for (int i = 0; i < 8; ++i) p[i] = checkFloat(L, 3 + i);
  const int layer = layerAt(L, 11);
  const int flip = optInt(L, 12, 0);
  // One colour object per corner, in the same order as the coordinates. Unlike the other colours,
  // none of these is optional.
  const ofColor& c0 = *ScriptBinding<tavoColor>::check(L, 13);
  const ofColor& c1 = *ScriptBinding<tavoColor>::check(L, 14);
  const ofColor& c2 = *ScriptBinding<tavoColor>::check(L, 15);
  const ofColor& c3 = *ScriptBinding<tavoColor>::check(L, 16);
  batch->addCornerColorTile(sprite, p[0], p[1], 0, p[2], p[3], 0, p[4], p[5], 0, p[6], p[7], 0, layer, flip, c0, c1,
                            c2, c3);
  return 0;
}

int tavoSpriteSheet::setBlendMode(lua_State* L) {
  // Only stored; nothing here checks the value's range.
  blendMode = checkInt(L, 2);
  return 0;
}

int tavoSpriteSheet::setAlpha(lua_State* L) {
  // lua_toboolean treats everything except nil and false as true, so passing 0 turns alpha on.
  alpha = lua_toboolean(L, 2) != 0;
  return 0;
}

int tavoSpriteSheet::setHasTexture(lua_State* L) {
  hasTexture = lua_toboolean(L, 2) != 0;
  return 0;
}

int tavoSpriteSheet::setSpriteLookupCallback(lua_State* L) {
  // The value in slot 2 is held through the sheet's ScriptRef; nothing here checks that it is a
  // function.
  lookup.set(L, 2);
  return 0;
}
