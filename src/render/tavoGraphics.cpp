/*
 * Exposes the toolkit's immediate drawing calls to scripts as methods of tavoGraphics. Each method
 * reads its arguments from the Lua stack starting at slot 2, calls the toolkit or GL straight
 * away, and returns how many values it pushed: one for the getters and noise, none for the rest.
 * Nothing is kept in the object. The matrix stack, colour, blend state and frame rate live in the
 * toolkit and GL, so a setting one script makes applies to everything drawn after it.
 */
#include "render/tavoGraphics.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>

#include "script/ScriptArgs.h"
#include "toolkit/ofAppRunner.h"
#include "toolkit/ofGraphics.h"
#include "toolkit/ofNoise.h"
#include "toolkit/ofUtils.h"

namespace {
// Required float arguments 1..N (slots 2..N+1), read in order so that the first bad one is
// the one reported.
template <int N>
struct Floats {
  float v[N];
  explicit Floats(lua_State* L) {
    // Argument i sits in slot i + 2 because slot 1 holds the object itself, so a[0] is slot 2.
    for (int i = 0; i < N; ++i) v[i] = checkFloat(L, i + 2);
  }
  float operator[](int i) const { return v[i]; }
};
}  // namespace

const char tavoGraphics::className[] = "tavoGraphics";

// The names scripts call, each mapped to a member; the trailing nullptr pair marks the end of the
// list.
const ScriptBinding<tavoGraphics>::MemberEntry tavoGraphics::methods[] = {
    {"push", &tavoGraphics::push},
    {"pop", &tavoGraphics::pop},
    {"rotate", &tavoGraphics::rotate},
    {"translate", &tavoGraphics::translate},
    {"scale", &tavoGraphics::scale},
    {"setColor", &tavoGraphics::setColor},
    {"setBackground", &tavoGraphics::setBackground},
    {"setFrameRate", &tavoGraphics::setFrameRate},
    {"drawRect", &tavoGraphics::drawRect},
    {"drawCircle", &tavoGraphics::drawCircle},
    {"clear", &tavoGraphics::clear},
    {"getWidth", &tavoGraphics::getWidth},
    {"getHeight", &tavoGraphics::getHeight},
    {"getMillis", &tavoGraphics::getMillis},
    {"enableAlpha", &tavoGraphics::enableAlpha},
    {"setBlendMode", &tavoGraphics::setBlendMode},
    {"noise", &tavoGraphics::noise},
    {"openURL", &tavoGraphics::openURL},
    {"eraseMode", &tavoGraphics::eraseMode},
    {nullptr, nullptr},
};

int tavoGraphics::push(lua_State*) {
  ofPushMatrix();
  return 0;
}

int tavoGraphics::pop(lua_State*) {
  ofPopMatrix();
  return 0;
}

// The angle comes first, then the axis as x, y, z, which is the order ofRotate takes them.
int tavoGraphics::rotate(lua_State* L) {
  const Floats<4> a(L);
  ofRotate(a[0], a[1], a[2], a[3]);
  return 0;
}

int tavoGraphics::translate(lua_State* L) {
  const Floats<3> a(L);
  ofTranslate(a[0], a[1], a[2]);
  return 0;
}

int tavoGraphics::scale(lua_State* L) {
  const Floats<3> a(L);
  ofScale(a[0], a[1], a[2]);
  return 0;
}

// Alpha is optional and defaults to 255. The channels go to ofSetColor as given, with no clamping
// here.
int tavoGraphics::setColor(lua_State* L) {
  const int r = checkInt(L, 2), g = checkInt(L, 3), b = checkInt(L, 4);
  ofSetColor(r, g, b, optInt(L, 5, 255));
  return 0;
}

// Unlike setColor, any fifth argument is ignored and the background alpha is always 255.
int tavoGraphics::setBackground(lua_State* L) {
  const int r = checkInt(L, 2), g = checkInt(L, 3), b = checkInt(L, 4);
  ofBackground(r, g, b, 255);
  return 0;
}

// Prints the rate ofGetFrameRate reports right after the request, and flushes so the line appears
// at once.
int tavoGraphics::setFrameRate(lua_State* L) {
  ofSetFrameRate(checkInt(L, 2));
  std::printf("current framerate: %f\n", double(ofGetFrameRate()));
  std::fflush(stdout);
  return 0;
}

int tavoGraphics::drawRect(lua_State* L) {
  const Floats<4> a(L);
  ofRect(a[0], a[1], a[2], a[3]);
  return 0;
}

int tavoGraphics::drawCircle(lua_State* L) {
  const Floats<3> a(L);
  ofCircle(a[0], a[1], a[2]);
  return 0;
}

int tavoGraphics::clear(lua_State*) {
  // Clears to transparent black with all four channels 0, unlike setBackground, which keeps alpha
  // at 255.
  ofClear(0, 0, 0, 0);
  return 0;
}

int tavoGraphics::getWidth(lua_State* L) {
  lua_pushnumber(L, ofGetWidth());
  return 1;
}

int tavoGraphics::getHeight(lua_State* L) {
  lua_pushnumber(L, ofGetHeight());
  return 1;
}

int tavoGraphics::getMillis(lua_State* L) {
  lua_pushnumber(L, static_cast<lua_Number>(ofGetElapsedTimeMillis()));
  return 1;
}

int tavoGraphics::enableAlpha(lua_State*) {
  // Colour blends by source alpha. Destination alpha becomes srcA + dstA * (1 - srcA), so alpha
  // builds up: 0.5 drawn over 0.5 gives 0.75.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  return 0;
}

int tavoGraphics::setBlendMode(lua_State* L) {
  const int mode = checkInt(L, 2);
  // Only 1 to 5 pick a toolkit mode by number. Any other value, 0 or 7 for example, turns blending
  // off.
  ofEnableBlendMode(mode >= 1 && mode <= 5 ? static_cast<ofBlendMode>(mode) : OF_BLENDMODE_DISABLED);
  return 0;
}

int tavoGraphics::noise(lua_State* L) {
  // The count of dimensions comes from the last argument that is a number;
  // every argument before it is then required.
  float n;
  if (lua_isnumber(L, 5)) {
    const Floats<4> a(L);
    n = ofNoise(a[0], a[1], a[2], a[3]);
  } else if (lua_isnumber(L, 4)) {
    // For example, noise(1, nil, 3) lands here because slot 4 holds 3, and Floats<3> then fails on
    // slot 3.
    const Floats<3> a(L);
    n = ofNoise(a[0], a[1], a[2]);
  } else if (lua_isnumber(L, 3)) {
    const Floats<2> a(L);
    n = ofNoise(a[0], a[1]);
  } else {
    // With at most one number given, slot 2 is required, so a call with no arguments fails here.
    n = ofNoise(checkFloat(L, 2));
  }
  lua_pushnumber(L, n);
  return 1;
}

// Accepts any arguments, does nothing and returns no values.
int tavoGraphics::openURL(lua_State*) { return 0; }

int tavoGraphics::eraseMode(lua_State*) {
  // Colour blends as in enableAlpha, but destination alpha becomes srcA + dstA * srcA. A source
  // alpha of 0 therefore leaves the colour alone and zeroes the destination alpha, which erases.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_SRC_ALPHA);
  return 0;
}
