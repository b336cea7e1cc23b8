/*
 * Binds a ParticleEmitter to scripts. The constructor takes a sprite, a sprite sheet and a
 * particle count from the Lua stack. Each method in the methods table reads its arguments from
 * stack index 2 on, then either writes straight into the emitter's fields or calls one emitter
 * method. The emitter is owned through a unique pointer. The sprite and sheet are held as script
 * references, and draw hands them to the emitter together with the sheet's batch. rangeFrom and
 * triple hold the argument rules that the paired and three-part setters share.
 */
#include "render/ParticleSystem.h"

#include <new>

#include "script/ScriptArgs.h"

namespace {
// min and an optional max (max = min when argument 2 is not a number).
void rangeFrom(lua_State* L, float& lo, float& hi) {
  const float min = checkFloat(L, 2);
  // Only argument 2 is required: setSpeed(3) sets both speedMin and speedMax to 3, while
  // setSpeed(3, 5) gives the range 3 to 5.
  const float max = float(optNumber(L, 3, min));
  lo = min;
  hi = max;
}

// a[, b[, variation]]: with a number at 3, all three; otherwise a and b (or
// a twice), the variation unchanged.
void triple(lua_State* L, float& a, float& b, float& variation) {
  const float first = checkFloat(L, 2);
  // The variation is read only when argument 4 is a number. So setSize(1, 2) sets sizeA 1 and
  // sizeB 2 and keeps the old sizeVariation, while setSize(1, 2, 0.5) also sets the variation to
  // 0.5.
  if (lua_isnumber(L, 4)) {
    const float second = checkFloat(L, 3);
    variation = checkFloat(L, 4);
    b = second;
  } else {
    b = float(optNumber(L, 3, first));
  }
  a = first;
}
}  // namespace

const char ParticleSystem::className[] = "ParticleSystem";

// Script-visible names for the bound methods, ended by a null pair that marks the end of the list.
const ScriptBinding<ParticleSystem>::MemberEntry ParticleSystem::methods[] = {
    {"update", &ParticleSystem::update},
    {"draw", &ParticleSystem::draw},
    {"start", &ParticleSystem::start},
    {"stop", &ParticleSystem::stop},
    {"add", &ParticleSystem::add},
    {"setEmissionRate", &ParticleSystem::setEmissionRate},
    {"setLifetime", &ParticleSystem::setLifetime},
    {"setParticleLife", &ParticleSystem::setParticleLife},
    {"setPosition", &ParticleSystem::setPosition},
    {"setDirection", &ParticleSystem::setDirection},
    {"setSpread", &ParticleSystem::setSpread},
    {"setRelativeDirection", &ParticleSystem::setRelativeDirection},
    {"setSpeed", &ParticleSystem::setSpeed},
    {"setGravity", &ParticleSystem::setGravity},
    {"setSpin", &ParticleSystem::setSpin},
    {"setSize", &ParticleSystem::setSize},
    {"setRotation", &ParticleSystem::setRotation},
    {"setTangentialAcceleration", &ParticleSystem::setTangentialAcceleration},
    {"setStartColor", &ParticleSystem::setStartColor},
    {"setEndColor", &ParticleSystem::setEndColor},
    {nullptr, nullptr},
};

float particleDrawScale = 1.0f;

ParticleSystem::ParticleSystem(lua_State* L) {
  // Every argument is checked before anything is held or allocated.
  ScriptBinding<tavoSprite>::check(L, 1);
  ScriptBinding<tavoSpriteSheet>::check(L, 2);
  const double wanted = checkNumber(L, 3);
  const double whole = wanted > 0.0 ? wanted : 0.0;  // negative and NaN give 0
  // The count is compared as a double before the size_t conversion, so a value such as 1e30 is
  // refused here instead of being converted out of range.
  if (whole >= double(ParticleEmitter::kCapacityLimit)) argError(L, 3, "too many particles");
  emitter.reset(new (std::nothrow) ParticleEmitter(std::size_t(whole)));
  // Both a failed new and an emitter that could not get its particle array are refused. The
  // emitter is dropped first so that no partly built one stays in the system.
  if (!emitter || !emitter->allocated()) {
    emitter.reset();
    argError(L, 3, "cannot allocate the particles");
  }
  sprite.set(L, 1);
  sheet.set(L, 2);
}

int ParticleSystem::update(lua_State* L) {
  emitter->update(checkFloat(L, 2));
  return 0;
}

int ParticleSystem::draw(lua_State* L) {
  const int x = optInt(L, 2, 0), y = optInt(L, 3, 0);
  const float scale = float(optNumber(L, 4, 1.0));
  // The script's scale and the global particleDrawScale are passed separately. x and y default to
  // 0 and scale defaults to 1.
  emitter->draw(sheet->getBatch(), *sprite.get(), x, y, scale, particleDrawScale);
  return 0;
}

int ParticleSystem::start(lua_State*) {
  emitter->start();
  return 0;
}

int ParticleSystem::stop(lua_State*) {
  emitter->stop();
  return 0;
}

int ParticleSystem::add(lua_State* L) {
  emitter->add(checkInt(L, 2));
  return 0;
}

int ParticleSystem::setEmissionRate(lua_State* L) {
  emitter->emissionRate = checkInt(L, 2);
  return 0;
}

int ParticleSystem::setLifetime(lua_State* L) {
  emitter->setLifetime(checkFloat(L, 2));
  return 0;
}

int ParticleSystem::setParticleLife(lua_State* L) {
  const float min = checkFloat(L, 2), max = checkFloat(L, 3);
  emitter->particleLifeMin = min;
  // A maximum of exactly 0 means the same as the minimum, so setParticleLife(2, 0) gives lifetimes
  // of 2 to 2. Any other maximum is stored as given, even one below the minimum.
  emitter->particleLifeMax = max == 0.f ? min : max;
  return 0;
}

int ParticleSystem::setPosition(lua_State* L) {
  const float x = checkFloat(L, 2), y = checkFloat(L, 3);
  emitter->x = x;
  emitter->y = y;
  return 0;
}

int ParticleSystem::setDirection(lua_State* L) {
  emitter->direction = checkFloat(L, 2);
  return 0;
}

int ParticleSystem::setSpread(lua_State* L) {
  emitter->spread = checkFloat(L, 2);
  return 0;
}

int ParticleSystem::setRelativeDirection(lua_State* L) {
  // Any nonzero number turns relative direction on, and 0 turns it off.
  emitter->relativeDirection = checkNumber(L, 2) != 0.0;
  return 0;
}

int ParticleSystem::setSpeed(lua_State* L) {
  rangeFrom(L, emitter->speedMin, emitter->speedMax);
  return 0;
}

int ParticleSystem::setGravity(lua_State* L) {
  rangeFrom(L, emitter->gravityMin, emitter->gravityMax);
  return 0;
}

int ParticleSystem::setSpin(lua_State* L) {
  triple(L, emitter->spinA, emitter->spinB, emitter->spinVariation);
  return 0;
}

int ParticleSystem::setSize(lua_State* L) {
  triple(L, emitter->sizeA, emitter->sizeB, emitter->sizeVariation);
  return 0;
}

int ParticleSystem::setRotation(lua_State* L) {
  // Unlike setSpeed, both bounds are required here.
  const float min = checkFloat(L, 2), max = checkFloat(L, 3);
  emitter->rotationMin = min;
  emitter->rotationMax = max;
  return 0;
}

int ParticleSystem::setTangentialAcceleration(lua_State* L) {
  rangeFrom(L, emitter->tangentialMin, emitter->tangentialMax);
  return 0;
}

int ParticleSystem::setStartColor(lua_State* L) {
  emitter->startColour = optColor(L, 2);
  return 0;
}

int ParticleSystem::setEndColor(lua_State* L) {
  emitter->endColour = optColor(L, 2);
  return 0;
}
