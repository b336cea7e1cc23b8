/*
 * Lets scripts drive a SpaceStrip. The constructor holds the sheet from slot 1, and the setters
 * write the strip's fields. draw draws only after setSpaceSprite has supplied a sprite, and it
 * uses the window width current at each call.
 */
#include "render/OrvSpace.h"

#include "script/ScriptArgs.h"
#include "toolkit/ofAppRunner.h"

const char OrvSpace::className[] = "OrvSpace";

const ScriptBinding<OrvSpace>::MemberEntry OrvSpace::methods[] = {
    {"draw", &OrvSpace::draw},
    {"setColor", &OrvSpace::setColor},
    {"setOffset", &OrvSpace::setOffset},
    {"setSpaceSprite", &OrvSpace::setSpaceSprite},
    {"setGridSize", &OrvSpace::setGridSize},
    {"setSpeed", &OrvSpace::setSpeed},
    {"setLoopY", &OrvSpace::setLoopY},
    {nullptr, nullptr},
};

// The strip takes the window height current at construction.
OrvSpace::OrvSpace(lua_State* L) : strip(float(ofGetHeight())) { sheet.set(L, 1); }

int OrvSpace::draw(lua_State* L) {
  const float x = checkFloat(L, 2);
  checkNumber(L, 3);  // required; the strip scrolls horizontally only
  if (spaceSprite) strip.draw(sheet->getBatch(), *spaceSprite.get(), x, float(ofGetWidth()));
  return 0;
}

int OrvSpace::setColor(lua_State* L) {
  strip.color = optColor(L, 2);
  return 0;
}

int OrvSpace::setOffset(lua_State* L) {
  const float x = checkFloat(L, 2);
  const float y = checkFloat(L, 3);
  strip.offsetX = x;
  strip.offsetY = y;
  return 0;
}

int OrvSpace::setSpaceSprite(lua_State* L) {
  spaceSprite.set(L, 2);  // checked before anything changes; lets go of the old one
  // The sprite is fitted to the window size at the time of this call.
  strip.fitSprite(*spaceSprite.get(), float(ofGetWidth()), float(ofGetHeight()));
  return 0;
}

int OrvSpace::setGridSize(lua_State* L) {
  // One value sets both tile sides, so the grid is always square.
  strip.tileWidth = strip.tileHeight = checkFloat(L, 2);
  return 0;
}

int OrvSpace::setSpeed(lua_State* L) {
  const float x = checkFloat(L, 2);
  strip.speedX = x;
  // setSpeed(2) gives 2 on both axes; setSpeed(2, 0) gives 2 and 0.
  strip.speedY = float(optNumber(L, 3, x));
  return 0;
}

int OrvSpace::setLoopY(lua_State* L) {
  strip.loopY = lua_toboolean(L, 2) != 0;
  return 0;
}
