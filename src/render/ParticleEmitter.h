#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "toolkit/ofColor.h"

class SpriteBatch;
class tavoSprite;

// One particle: twenty floats.
struct Particle {
  float lifeTotal;
  float life;
  float x;
  float y;
  float angle;  // the emission angle, kept
  float vx;
  float vy;
  float gravity;
  float radial;  // always 0
  float tangential;
  float size;
  float sizeStart;
  float sizeEnd;
  float rotation;
  float spinEnd;    // the rate reached at death
  float spinStart;  // the rate at birth
  float red;        // colour channels 0 to 1
  float green;
  float blue;
  float alpha;
};
static_assert(sizeof(Particle) == 80, "a particle is twenty floats");

// The particle array and its simulation: emission from a point, gravity and a
// tangential pull about the emitter, colour fading, scaling and spinning over
// each particle's life. Live particles are contiguous from the start of the
// array; a dead one is replaced by the last. Nothing allocates after
// construction.
class ParticleEmitter {
 public:
  // At 80 bytes a particle, the byte count of this many no longer fits in 32 bits.
  static constexpr std::size_t kCapacityLimit = 53687092;

  // Where random integers (0 to RAND_MAX) come from: rand, or a test's script.
  static inline int (*randomSource)() = std::rand;

  // Allocates the whole array; check allocated() afterwards.
  explicit ParticleEmitter(std::size_t capacity);
  ParticleEmitter(const ParticleEmitter&) = delete;
  ParticleEmitter& operator=(const ParticleEmitter&) = delete;

  bool allocated() const { return particles != nullptr || capacity == 0; }
  std::size_t getCapacity() const { return capacity; }
  std::size_t liveCount() const { return count; }
  const Particle& particle(std::size_t i) const { return particles.get()[i]; }

  // Emits up to n particles at once; fewer when the array fills.
  void add(int n);
  // One step of dt: emission at the rate, then every live particle ages and
  // moves. A NaN or infinite dt changes nothing.
  void update(float dt);
  // Adds every visible particle to layer 0 of the batch as a centred, rotated
  // tile of the sprite: (ox, oy) is subtracted before scaling, and the tile
  // scale is the particle's size times scale times drawScale.
  void draw(SpriteBatch& batch, const tavoSprite& sprite, int ox, int oy, float scale, float drawScale) const;

  void start() { active = true; }
  void stop() {
    active = false;
    life = lifetime;
    emitCounter = 0.f;
  }
  void setLifetime(float t) {
    lifetime = t;
    life = t;
  }

  bool active = true;
  int emissionRate = 0;  // particles per unit of time
  float emitCounter = 0.f;
  float x = 0.f, y = 0.f;  // the emitter
  float lifetime = -1.f;   // how long the system emits once started; -1 for ever
  float life = 0.f;        // emitting time left
  float particleLifeMin = 0.f, particleLifeMax = 0.f;
  float direction = 0.f, spread = 0.f;  // radians
  bool relativeDirection = false;       // stored; nothing reads it
  float speedMin = 0.f, speedMax = 0.f;
  float gravityMin = 0.f, gravityMax = 0.f;
  float radialMin = 0.f, radialMax = 0.f;  // nothing sets them
  float tangentialMin = 0.f, tangentialMax = 0.f;
  float sizeA = 1.f, sizeB = 1.f, sizeVariation = 0.f;  // at birth, at death
  float rotationMin = 0.f, rotationMax = 0.f;
  float spinA = 0.f, spinB = 0.f, spinVariation = 0.f;  // about spinB at birth, spinA at death
  ofColor startColour{255, 255, 255, 255};
  ofColor endColour{255, 255, 255, 255};

 private:
  struct FreeDeleter {
    void operator()(Particle* p) const { std::free(p); }
  };

  void emitOne();

  std::unique_ptr<Particle, FreeDeleter> particles;
  std::size_t count = 0;
  std::size_t capacity = 0;
};
