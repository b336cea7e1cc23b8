#include "render/ParticleEmitter.h"

#include <cmath>

#include "render/SpriteBatch.h"
#include "render/tavoSprite.h"
#include "toolkit/ofMath.h"
#include "toolkit/ofTruncate.h"

namespace {
// r from 0 to 1 inclusive: the integer goes through single precision first.
inline float draw01() { return float(ParticleEmitter::randomSource()) * 0x1p-31f; }

inline float range(float lo, float hi) {
  const float r = draw01();
  return lo + r * (hi - lo);
}

// inner, spread either way by half of outer times variation.
inline float variation(float inner, float outer, float amount) {
  const float r = draw01();
  const float low = inner - (outer * 0.5f) * amount;
  const float high = inner + (outer * 0.5f) * amount;
  return low * (1.f - r) + high * r;
}
}  // namespace

ParticleEmitter::ParticleEmitter(std::size_t cap) {
  // calloc leaves the pages untouched until they are used, and zeroes every
  // velocity as a new array should have.
  if (cap > 0 && cap < kCapacityLimit) {
    particles.reset(static_cast<Particle*>(std::calloc(cap, sizeof(Particle))));
    if (particles) capacity = cap;
  }
}

void ParticleEmitter::add(int n) {
  for (int i = 0; i < n && count < capacity; ++i) emitOne();
}

void ParticleEmitter::emitOne() {
  Particle& p = particles.get()[count];
  // The random draws in their fixed order: life, angle, speed, gravity,
  // radial, tangential, the two sizes, the two spins, rotation.
  p.life = particleLifeMin == particleLifeMax ? particleLifeMin : range(particleLifeMin, particleLifeMax);
  p.lifeTotal = p.life;
  p.x = x;
  p.y = y;
  p.angle = range(direction - spread * 0.5f, direction + spread * 0.5f);
  const float speed = range(speedMin, speedMax);
  p.vx = cosf(p.angle) * speed;
  p.vy = sinf(p.angle) * speed;
  p.gravity = range(gravityMin, gravityMax);
  p.radial = range(radialMin, radialMax);
  p.tangential = range(tangentialMin, tangentialMax);
  p.sizeStart = variation(sizeA, sizeB, sizeVariation);
  p.sizeEnd = variation(sizeB, sizeA, sizeVariation);
  p.size = p.sizeStart;
  p.spinEnd = variation(spinA, spinB, spinVariation);
  p.spinStart = variation(spinB, spinA, spinVariation);
  p.rotation = range(rotationMin, rotationMax);
  p.red = float(startColour.r / 255.0);
  p.green = float(startColour.g / 255.0);
  p.blue = float(startColour.b / 255.0);
  p.alpha = float(startColour.a / 255.0);
  ++count;
}

void ParticleEmitter::update(float dt) {
  if (!std::isfinite(dt)) return;

  if (active) {
    emitCounter += dt;
    if (emissionRate > 0) {
      const float interval = 1.f / float(emissionRate);
      while (emitCounter > interval && count < capacity) {
        emitOne();
        emitCounter -= interval;
      }
      // A full array, or a counter too large for one interval to move it:
      // the whole intervals left are dropped at once.
      if (emitCounter > interval) emitCounter = std::isfinite(emitCounter) ? std::fmod(emitCounter, interval) : 0.f;
    }
    life -= dt;
    if (lifetime != -1.f && life < 0.f) stop();
  }

  const float sr = startColour.r, sg = startColour.g, sb = startColour.b, sa = startColour.a;
  const float er = endColour.r, eg = endColour.g, eb = endColour.b, ea = endColour.a;
  const float ex = x, ey = y;
  Particle* const ps = particles.get();
  std::size_t i = 0;
  while (i < count) {
    Particle& p = ps[i];
    p.life -= dt;
    if (p.life <= 0.f) {
      // The last particle takes the dead one's slot and is updated next.
      --count;
      if (i != count) p = ps[count];
      continue;
    }
    float rx = p.x - ex, ry = p.y - ey;
    const float len = std::sqrt(rx * rx + ry * ry);
    if (len > 0.f) {
      rx /= len;
      ry /= len;
    } else {
      rx = ry = 0.f;
    }
    p.vx += dt * (-ry * p.tangential);
    p.vy += dt * (p.gravity + rx * p.tangential);
    p.x += dt * p.vx;
    p.y += dt * p.vy;
    const float t = p.life / p.lifeTotal;
    const float u = 1.f - t;
    p.size = p.sizeEnd - (p.sizeEnd - p.sizeStart) * t;
    p.rotation += dt * (p.spinEnd * u + p.spinStart * t);
    p.red = (sr * t + er * u) / 255.f;
    p.green = (sg * t + eg * u) / 255.f;
    p.blue = (sb * t + eb * u) / 255.f;
    p.alpha = (sa * t + ea * u) / 255.f;
    ++i;
  }
}

void ParticleEmitter::draw(SpriteBatch& batch, const tavoSprite& sprite, int ox, int oy, float scale,
                           float drawScale) const {
  const Particle* const ps = particles.get();
  const float fx = float(ox), fy = float(oy);
  for (std::size_t i = 0; i < count; ++i) {
    const Particle& p = ps[i];
    if (p.alpha <= 0.f || p.size <= 0.f) continue;
    const float px = float(truncToInt((p.x - fx) * scale));
    const float py = float(truncToInt((p.y - fy) * scale));
    const int degrees = truncToInt(ofRadToDeg(p.rotation));
    // Premultiplied by alpha: the product in single precision, times 255 in double.
    const int r = truncToInt(double(p.red * p.alpha) * 255.0);
    const int g = truncToInt(double(p.green * p.alpha) * 255.0);
    const int b = truncToInt(double(p.blue * p.alpha) * 255.0);
    const int a = truncToInt(double(p.alpha) * 255.0);
    batch.addCenterRotatedTile(sprite, px, py, 0, 1.0f, 0, p.size * scale * drawScale, degrees, r, g, b, a);
  }
}
