/*
 * Lets scripts build and drive a StarField. The constructor checks the sheet and star count and
 * builds the field for the current window size. After that, star sprites are added, ranges are set
 * and the field is filled, and draw renders at the camera x. A successful construction leaves
 * field non-null, which every other method dereferences without checking.
 */
#include "render/OrvStarField.h"

#include "script/ScriptAlloc.h"
#include "script/ScriptArgs.h"
#include "toolkit/ofAppRunner.h"

const char OrvStarField::className[] = "OrvStarField";

const ScriptBinding<OrvStarField>::MemberEntry OrvStarField::methods[] = {
    {"draw", &OrvStarField::draw},
    {"addStarSprite", &OrvStarField::addStarSprite},
    {"fillStarField", &OrvStarField::fillStarField},
    {"setScale", &OrvStarField::setScale},
    {"setRot", &OrvStarField::setRot},
    {"setPosition", &OrvStarField::setPosition},
    {"setRate", &OrvStarField::setRate},
    {"setScreens", &OrvStarField::setScreens},
    {nullptr, nullptr},
};

OrvStarField::OrvStarField(lua_State* L) {
  // Everything is checked and allocated before the sheet is held.
  ScriptBinding<tavoSpriteSheet>::check(L, 1);
  const int count = checkInt(L, 2);
  const float width = float(ofGetWidth()), height = float(ofGetHeight());
  if (!tryAllocate([&] { field = std::make_unique<StarField>(count, width, height); }))
    luaL_error(L, "cannot allocate %d stars", count);
  sheet.set(L, 1);
}

int OrvStarField::draw(lua_State* L) {
  const float x = checkFloat(L, 2);
  checkNumber(L, 3);  // required, not used
  field->draw(sheet->getBatch(), x, float(ofGetWidth()));
  return 0;
}

int OrvStarField::addStarSprite(lua_State* L) {
  const tavoSprite* sprite = ScriptBinding<tavoSprite>::check(L, 2);
  if (!tryAllocate([&] {
        // The reference slot is reserved before the field takes the sprite, so once the field has
        // it the matching append cannot fail.
        starSprites.reserve(starSprites.size() + 1);
        field->addStarSprite(*sprite);
      }))
    luaL_error(L, "cannot allocate another star sprite");
  starSprites.emplace_back();  // room was reserved
  starSprites.back().set(L, 2);
  return 0;
}

int OrvStarField::fillStarField(lua_State*) {
  field->fill();
  return 0;
}

void OrvStarField::readRange(lua_State* L, float& min, float& max) {
  // setScale(0.5) gives 0.5 to 0.5; setScale(0.5, 2) gives 0.5 to 2.
  const float lo = checkFloat(L, 2);
  min = lo;
  max = float(optNumber(L, 3, lo));
}

int OrvStarField::setScale(lua_State* L) {
  readRange(L, field->scaleMin, field->scaleMax);
  return 0;
}

int OrvStarField::setRot(lua_State* L) {
  readRange(L, field->rotationMin, field->rotationMax);
  return 0;
}

int OrvStarField::setPosition(lua_State* L) {
  readRange(L, field->yMin, field->yMax);
  return 0;
}

int OrvStarField::setRate(lua_State* L) {
  readRange(L, field->rateMin, field->rateMax);
  return 0;
}

int OrvStarField::setScreens(lua_State* L) {
  field->setScreens(checkNumber(L, 2));
  return 0;
}
