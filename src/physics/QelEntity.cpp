/*
 * Implements the entity's script methods. Each setter copies arguments from the Lua stack into
 * fields; the entity itself is at index 1. draw turns those fields into one quad in the sheet's
 * batch through drawQuad. Position, scroll, camera and zoom are combined only at draw time, so the
 * setters may be called in any order.
 */
#include "physics/QelEntity.h"

#include "script/ScriptArgs.h"

const char QelEntity::className[] = "QelEntity";

const ScriptBinding<QelEntity>::MemberEntry QelEntity::methods[] = {
    {"addComponent", &QelEntity::addComponent},
    {"draw", &QelEntity::draw},
    {"setWidth", &QelEntity::setWidth},
    {"setHeight", &QelEntity::setHeight},
    {"setSprite", &QelEntity::setSprite},
    {"setSheet", &QelEntity::setSheet},
    {"setScrollFactor", &QelEntity::setScrollFactor},
    {"setPosition", &QelEntity::setPosition},
    {"setCamera", &QelEntity::setCamera},
    {"setFlip", &QelEntity::setFlip},
    {"setLayer", &QelEntity::setLayer},
    {"setTint", &QelEntity::setTint},
    {nullptr, nullptr},
};

QelEntity::~QelEntity() {
  // Only components still pointing here are cleared, so a component since added to another entity
  // keeps that owner.
  for (auto& c : components)
    if (c->owner == this) c->owner = nullptr;
}

int QelEntity::addComponent(lua_State* L) {
  QelComponent* c = ScriptBinding<QelComponent>::check(L, 2);
  // A name already held makes the call a no-op, and that component's owner stays unchanged.
  for (const auto& held : components)
    if (held->name == c->name) return 0;  // one component of each name
  ScriptRef<QelComponent> ref;
  ref.set(L, 2);
  components.push_back(std::move(ref));
  c->owner = this;
  return 0;
}

int QelEntity::draw(lua_State*) {
  drawQuad();
  return 0;
}

void QelEntity::drawQuad() {
  if (!hasSprite || tint.a == 0 || !sheet) return;
  // Example: x = 100, cameraX = 40 and scrollX = 0.5 give ox = 80. Zoom 2 gives zx = 1.5, so
  // corner (10, 0) goes to (10 + 80) * 1.5 = 135. A scroll factor of 0 ignores both the camera and
  // the zoom.
  const float ox = x - scrollX * cameraX;
  const float oy = y - scrollY * cameraY;
  const float zx = (cameraZoom - 1.0f) * scrollX + 1.0f;
  const float zy = (cameraZoom - 1.0f) * scrollY + 1.0f;
  float p[8];
  for (int i = 0; i < 4; ++i) {
    p[2 * i] = (corners[2 * i] + ox) * zx;
    p[2 * i + 1] = (corners[2 * i + 1] + oy) * zy;
  }
  // Premultiplied by alpha.
  const float k = float(tint.a) / 255.0f;
  // Tint (200, 100, 50, 128) gives k ≈ 0.502, so r starts from about 100.4 before truncToInt.
  const int r = truncToInt(float(tint.r) * k);
  const int g = truncToInt(float(tint.g) * k);
  const int b = truncToInt(float(tint.b) * k);
  sheet->getBatch().addCornerTile(*sprite.get(), p[0], p[1], 0, p[2], p[3], 0, p[4], p[5], 0, p[6], p[7], 0, layer, flip,
                                  r, g, b, tint.a);
}

int QelEntity::setWidth(lua_State* L) {
  // Indices 2 and 6 are the x offsets of the (w, 0) and (w, h) corners.
  corners[2] = corners[6] = checkFloat(L, 2);
  return 0;
}

int QelEntity::setHeight(lua_State* L) {
  // Indices 5 and 7 are the y offsets of the (0, h) and (w, h) corners.
  corners[5] = corners[7] = checkFloat(L, 2);
  return 0;
}

int QelEntity::setSprite(lua_State* L) {
  sprite.set(L, 2);
  hasSprite = true;
  return 0;
}

int QelEntity::setSheet(lua_State* L) {
  sheet.set(L, 2);
  return 0;
}

int QelEntity::setScrollFactor(lua_State* L) {
  const float sx = checkFloat(L, 2), sy = checkFloat(L, 3);
  scrollX = sx;
  scrollY = sy;
  return 0;
}

int QelEntity::setPosition(lua_State* L) {
  const float px = checkFloat(L, 2), py = checkFloat(L, 3);
  x = px;
  y = py;
  return 0;
}

int QelEntity::setCamera(lua_State* L) {
  const float cx = checkFloat(L, 2), cy = checkFloat(L, 3), zoom = checkFloat(L, 4);
  cameraX = cx;
  cameraY = cy;
  cameraZoom = zoom;
  return 0;
}

int QelEntity::setFlip(lua_State* L) {
  flip = checkInt(L, 2);
  return 0;
}

int QelEntity::setLayer(lua_State* L) {
  layer = checkInt(L, 2);
  return 0;
}

int QelEntity::setTint(lua_State* L) {
  tint = optColor(L, 2);
  return 0;
}
