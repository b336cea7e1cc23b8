/*
 * Lets scripts load a toolkit image by name, draw it at its own size or stretched, and read its
 * size. The constructor fixes the type to colour with alpha before any load happens.
 */
#include "render/tavoImage.h"

#include <cstdio>

#include "script/ScriptArgs.h"

const char tavoImage::className[] = "tavoImage";

const ScriptBinding<tavoImage>::MemberEntry tavoImage::methods[] = {
    {"load", &tavoImage::load},   {"draw", &tavoImage::draw},     {"drawScale", &tavoImage::drawScale},
    {"width", &tavoImage::width}, {"height", &tavoImage::height}, {nullptr, nullptr},
};

tavoImage::tavoImage(lua_State*) { setImageType(OF_IMAGE_COLOR_ALPHA); }

tavoImage::~tavoImage() {
  std::printf("deleted image (%p)\n", static_cast<void*>(static_cast<ofImage_<unsigned char>*>(this)));
  std::fflush(stdout);
}

int tavoImage::load(lua_State* L) {
  // The result of loadImage is not passed back, so the script gets no value either way.
  loadImage(checkString(L, 2));
  return 0;
}

int tavoImage::draw(lua_State* L) {
  const float x = checkFloat(L, 2);
  const float y = checkFloat(L, 3);
  // The texture stays bound afterwards; the quad sets and enables only the
  // client arrays it points at, and leaves the others as it found them.
  bind();
  // The qualified name calls the toolkit's draw(x, y), not this class's script method of the same
  // name.
  ofImage_<unsigned char>::draw(x, y);
  return 0;
}

int tavoImage::drawScale(lua_State* L) {
  const float x = checkFloat(L, 2);
  const float y = checkFloat(L, 3);
  const float w = checkFloat(L, 4);
  const float h = checkFloat(L, 5);
  // Unlike draw, this does not bind the texture first. w and h stretch the picture to that size.
  ofImage_<unsigned char>::draw(x, y, w, h);
  return 0;
}

int tavoImage::width(lua_State* L) {
  lua_pushnumber(L, getWidth());
  return 1;
}

int tavoImage::height(lua_State* L) {
  lua_pushnumber(L, getHeight());
  return 1;
}
