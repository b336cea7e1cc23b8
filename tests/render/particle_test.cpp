// Particle systems: emission with scripted random values, the time step and
// its edge cases, what draw hands to the sheet's batch, the script class's
// arguments, and the sprite and sheet it keeps alive.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "FakeTexture.h"
#include "Headless.h"
#include "LuaTestState.h"
#include "ScriptGlobal.h"
#include "Watchdog.h"
#include "render/ParticleEmitter.h"
#include "render/ParticleSystem.h"
#include "render/SpriteBatch.h"
#include "render/tavoSprite.h"
#include "render/tavoSpriteSheet.h"
#include "script/ScriptBinding.h"

using tavotest::FakeTexture;
using tavotest::CaptureFd;

namespace {

// rand's integers that give r = 0, 1/2 and 1.
constexpr int kZero = 0, kHalf = 1 << 30, kOne = RAND_MAX;

// Replaces rand while alive: queued values first, then the constant (if set).
class ScriptedRandom {
 public:
  // The constructor resets the shared static queue, constant and count, so only one ScriptedRandom
  // may be alive at a time; the destructor restores the saved source.
  ScriptedRandom() : saved(ParticleEmitter::randomSource) {
    values.clear();
    constant = -1;
    draws = 0;
    ParticleEmitter::randomSource = next;
  }
  ~ScriptedRandom() { ParticleEmitter::randomSource = saved; }
  void always(int v) { constant = v; }
  void queue(int v) { values.push_back(v); }
  int count() const { return draws; }

 private:
  // This must be static because randomSource is a plain function pointer; every call counts as a
  // draw, and an unscripted draw fails the test and returns 0.
  static int next() {
    ++draws;
    if (!values.empty()) {
      const int v = values.front();
      values.pop_front();
      return v;
    }
    if (constant < 0) ADD_FAILURE() << "a random number nobody scripted";
    return constant < 0 ? 0 : constant;
  }
  static inline std::deque<int> values;
  static inline int constant = -1;
  static inline int draws = 0;
  int (*saved)();
};

// Builds a sprite whose texture size and drawn size are both side, so tile coordinates follow
// directly from it.
tavoSprite square(float side) {
  tavoSprite s;
  s.texWidth = s.texHeight = s.width = s.height = side;
  return s;
}

// The bytes of a layer's vertices in use.
std::vector<unsigned char> layerBytes(const SpriteBatch& b, int layer) {
  // Comparing the raw bytes of the vertices in use checks every vertex field at once, not only
  // position.
  const auto* p = reinterpret_cast<const unsigned char*>(b.getLayerVertices(layer));
  return {p, p + std::size_t(b.getVertexCount(layer)) * sizeof(SpriteVertex)};
}

float range(float lo, float hi, float r) { return lo + r * (hi - lo); }
// Blends linearly by r between inner − outer·amount/2 and inner + outer·amount/2; for example
// variation(1, 3, 0.5, r) runs from 0.25 to 1.75, which gives 0.25 + 1.5r.
float variation(float inner, float outer, float amount, float r) {
  return (inner - outer * 0.5f * amount) * (1.f - r) + (inner + outer * 0.5f * amount) * r;
}

}  // namespace

// One emitted particle is checked at r = 0, 1/2 and 1, so each field's range is tested at both
// ends and the middle.
TEST(Particles, EmittedFieldsAtTheEndsAndMiddleOfTheRandomRange) {
  struct Case {
    int value;
    float r;
  };
  for (const Case c : {Case{kZero, 0.f}, Case{kHalf, 0.5f}, Case{kOne, 1.f}}) {
    SCOPED_TRACE(c.r);
    ScriptedRandom random;
    random.always(c.value);
    ParticleEmitter e(4);
    e.x = 10;
    e.y = 20;
    e.particleLifeMin = 1, e.particleLifeMax = 3;
    e.direction = 1.f, e.spread = 0.5f;
    e.speedMin = 10, e.speedMax = 20;
    e.gravityMin = 5, e.gravityMax = 7;
    e.tangentialMin = 2, e.tangentialMax = 4;
    e.sizeA = 1, e.sizeB = 3, e.sizeVariation = 0.5f;
    e.spinA = 0, e.spinB = 6.28f, e.spinVariation = 0.5f;
    e.rotationMin = 0.1f, e.rotationMax = 0.3f;
    e.startColour = ofColor(255, 128, 0, 51);
    e.add(1);
    ASSERT_EQ(e.liveCount(), 1u);
    // Each particle takes 11 random draws when its life has a range.
    EXPECT_EQ(random.count(), 11);
    const Particle& p = e.particle(0);
    // The angle spans direction ± spread/2: 1 − 0.25 + 0.5r gives 0.75 to 1.25.
    const float angle = 0.75f + 0.5f * c.r, speed = 10.f + 10.f * c.r;
    EXPECT_FLOAT_EQ(p.life, 1.f + 2.f * c.r);
    EXPECT_EQ(p.lifeTotal, p.life);
    EXPECT_EQ(p.x, 10.f);
    EXPECT_EQ(p.y, 20.f);
    EXPECT_FLOAT_EQ(p.angle, angle);
    EXPECT_FLOAT_EQ(p.vx, std::cos(angle) * speed);
    EXPECT_FLOAT_EQ(p.vy, std::sin(angle) * speed);
    EXPECT_FLOAT_EQ(p.gravity, 5.f + 2.f * c.r);
    EXPECT_EQ(p.radial, 0.f);
    EXPECT_FLOAT_EQ(p.tangential, 2.f + 2.f * c.r);
    // setSize (1, 3, 0.5): the start within 1 +- 0.75, the end within 3 +- 0.25.
    EXPECT_FLOAT_EQ(p.sizeStart, 0.25f + 1.5f * c.r);
    EXPECT_FLOAT_EQ(p.sizeEnd, 2.75f + 0.5f * c.r);
    EXPECT_EQ(p.size, p.sizeStart);
    // setSpin (0, 6.28): 6.28 at birth, about 0 at death.
    EXPECT_FLOAT_EQ(p.spinStart, 6.28f);
    // variation(0, 6.28, 0.5, r) gives −1.57·(1 − r) + 1.57·r, which is −1.57 + 3.14r.
    EXPECT_FLOAT_EQ(p.spinEnd, -1.57f + 3.14f * c.r);
    EXPECT_FLOAT_EQ(p.rotation, 0.1f + 0.2f * c.r);
    EXPECT_EQ(p.red, 1.f);
    EXPECT_FLOAT_EQ(p.green, 128.f / 255.f);
    EXPECT_EQ(p.blue, 0.f);
    // An alpha of 51 becomes 51/255, which is 0.2.
    EXPECT_FLOAT_EQ(p.alpha, 0.2f);
  }
}

TEST(Particles, RandomNumbersAreDrawnInTheirFixedOrder) {
  ScriptedRandom random;
  // Draw k gives r = k / 16, and every range is 0 to 16, so each field shows
  // which draw it took.
  for (int k = 1; k <= 11; ++k) random.queue(k << 27);
  ParticleEmitter e(2);
  e.particleLifeMin = 0, e.particleLifeMax = 16;
  e.direction = 8, e.spread = 16;
  e.speedMin = 0, e.speedMax = 16;
  e.gravityMin = 0, e.gravityMax = 16;
  e.tangentialMin = 0, e.tangentialMax = 16;
  e.sizeA = 8, e.sizeB = 16, e.sizeVariation = 1;
  e.spinA = 8, e.spinB = 16, e.spinVariation = 1;
  e.rotationMin = 0, e.rotationMax = 16;
  e.add(1);
  const Particle& p = e.particle(0);
  // Draw 1 gives life 1, draw 2 gives angle 8 − 8 + 2, which is 2, and draw 3 gives speed 3, so vx
  // pairs draw 2 with draw 3.
  EXPECT_EQ(p.life, 1.f);
  EXPECT_EQ(p.angle, 2.f);
  EXPECT_FLOAT_EQ(p.vx, std::cos(2.f) * 3.f);
  EXPECT_EQ(p.gravity, 4.f);
  EXPECT_EQ(p.radial, 0.f);  // draw 5 is taken and thrown away
  EXPECT_EQ(p.tangential, 6.f);
  // Draws 7 and 8 set the start and end size; for spin, draws 9 and 10 set the end first and then
  // the start.
  EXPECT_EQ(p.sizeStart, variation(8, 16, 1, 7 / 16.f));
  EXPECT_EQ(p.sizeEnd, variation(16, 8, 1, 8 / 16.f));
  EXPECT_EQ(p.spinEnd, variation(8, 16, 1, 9 / 16.f));
  EXPECT_EQ(p.spinStart, variation(16, 8, 1, 10 / 16.f));
  EXPECT_EQ(p.rotation, range(0, 16, 11 / 16.f));
  EXPECT_EQ(random.count(), 11);

  // A fixed particle life takes no draw.
  e.particleLifeMin = e.particleLifeMax = 2;
  random.always(kHalf);
  e.add(1);
  EXPECT_EQ(e.particle(1).life, 2.f);
  // The second particle takes 10 draws, so the count goes from 11 to 21.
  EXPECT_EQ(random.count(), 21);
}

TEST(Particles, TimeSteps) {
  ScriptedRandom random;
  random.always(kHalf);
  {
    // At rate 10 one particle comes out every 0.1, so 0.25 emits two and leaves 0.25 − 0.2, which
    // is 0.05, in the counter.
    SCOPED_TRACE("rate 10 for a quarter: 2 particles, about 0.05 left");
    ParticleEmitter e(10);
    e.emissionRate = 10;
    e.particleLifeMin = e.particleLifeMax = 1;
    e.update(0.25f);
    EXPECT_EQ(e.liveCount(), 2u);
    EXPECT_NEAR(e.emitCounter, 0.05f, 1e-6);
    // Emitted particles are aged by the same step.
    EXPECT_FLOAT_EQ(e.particle(0).life, 0.75f);
  }
  {
    // At rate 4 one particle comes out every 0.25; the second step passes the lifetime of 0.5,
    // emits a second particle and then stops the system.
    SCOPED_TRACE("a lifetime stops the system, which start runs again");
    ParticleEmitter e(10);
    e.emissionRate = 4;
    e.particleLifeMin = e.particleLifeMax = 10;
    e.setLifetime(0.5f);
    e.update(0.3f);
    EXPECT_EQ(e.liveCount(), 1u);
    EXPECT_TRUE(e.active);
    e.update(0.3f);
    EXPECT_EQ(e.liveCount(), 2u);
    EXPECT_FALSE(e.active);
    // Once stopped, life is back at the full lifetime and the counter is zero, ready for start.
    EXPECT_EQ(e.life, 0.5f);
    EXPECT_EQ(e.emitCounter, 0.f);
    e.update(1.f);
    EXPECT_EQ(e.liveCount(), 2u) << "stopped: nothing emitted, live ones still move";
    // The particle's life has run 0.3 + 0.3 + 1.0, which is 1.6, including the step taken while
    // the system was stopped.
    EXPECT_FLOAT_EQ(e.particle(0).life, 10.f - 1.6f);
    e.start();
    e.update(0.3f);
    EXPECT_EQ(e.liveCount(), 3u);
    EXPECT_TRUE(e.active);
  }
  {
    SCOPED_TRACE("stop then start with no lifetime emits for ever");
    ParticleEmitter e(100);
    e.emissionRate = 4;
    e.particleLifeMin = e.particleLifeMax = 100;
    e.stop();
    e.update(1.f);
    EXPECT_EQ(e.liveCount(), 0u);
    e.start();
    for (int i = 0; i < 20; ++i) e.update(0.3f);
    EXPECT_TRUE(e.active);
    // 20 steps of 0.3 add up to 6 in float, so rounding allows 23 or 24 particles.
    EXPECT_GE(e.liveCount(), 23u);  // 6 units of time at 4 per unit
    EXPECT_LE(e.liveCount(), 24u);
  }
  {
    SCOPED_TRACE("capacity 0 never holds a particle");
    ParticleEmitter e(0);
    // A zero-capacity emitter still counts as allocated yet never holds a particle.
    EXPECT_TRUE(e.allocated());
    e.add(5);
    e.emissionRate = 100;
    e.update(1.f);
    EXPECT_EQ(e.liveCount(), 0u);
  }
  {
    SCOPED_TRACE("the array fills silently");
    ParticleEmitter e(5);
    e.particleLifeMin = e.particleLifeMax = 10;
    // Adding past the capacity keeps the first 5 and gives no error.
    e.add(10);
    EXPECT_EQ(e.liveCount(), 5u);
    e.emissionRate = 100;
    e.update(1.f);
    EXPECT_EQ(e.liveCount(), 5u);
  }
  {
    SCOPED_TRACE("the default particle life ends at the next step");
    ParticleEmitter e(5);
    // With no particle life set, the particles die at the first update, however short.
    e.add(3);
    EXPECT_EQ(e.liveCount(), 3u);
    e.update(0.01f);
    EXPECT_EQ(e.liveCount(), 0u);
  }
}

TEST(Particles, MassDeathsKeepEverySurvivorOnce) {
  ScriptedRandom random;
  // Lives alternate 1 and 3 (the life draw is each particle's first).
  for (int i = 0; i < 100; ++i) {
    // Odd particles get kOne (life 3) and even ones kZero (life 1); the ten kHalf values cover
    // each particle's remaining draws.
    random.queue(i % 2 ? kOne : kZero);
    for (int k = 0; k < 10; ++k) random.queue(kHalf);
  }
  ParticleEmitter e(100);
  e.particleLifeMin = 1, e.particleLifeMax = 3;
  e.speedMin = e.speedMax = 1;  // every particle moves, so a double update would show
  e.add(100);
  ASSERT_EQ(e.liveCount(), 100u);
  e.update(2.f);
  // After a step of 2 only the life-3 particles survive, packed into the first 50 slots; each has
  // 1 life left and has moved exactly once.
  ASSERT_EQ(e.liveCount(), 50u);
  for (std::size_t i = 0; i < 50; ++i) {
    EXPECT_EQ(e.particle(i).lifeTotal, 3.f) << i;
    EXPECT_EQ(e.particle(i).life, 1.f) << i;
    EXPECT_FLOAT_EQ(e.particle(i).x, 2.f) << i;  // moved once at speed 1 for 2 units
  }
  e.update(1.f);
  EXPECT_EQ(e.liveCount(), 0u);
}

TEST(Particles, InputsThatCouldLoopForEverReturn) {
  ScriptedRandom random;
  random.always(kHalf);
  // Lives of 1e9 keep every particle alive, so only capacity and the counter limit how many there
  // are.
  const auto make = [](int rate) {
    auto e = std::make_unique<ParticleEmitter>(100);
    e->emissionRate = rate;
    e->particleLifeMin = e->particleLifeMax = 1e9f;
    return e;
  };
  {
    tavotest::Watchdog watchdog("rate 1000, update(1e6)");
    auto e = make(1000);
    // Even with a step of 1e6 the counter ends below 0.001 rather than keeping the unspent time.
    e->update(1e6f);
    EXPECT_EQ(e->liveCount(), 100u);
    EXPECT_LT(e->emitCounter, 0.001f);
    e->update(1e6f);
    EXPECT_LT(e->emitCounter, 0.001f);
  }
  {
    tavotest::Watchdog watchdog("a counter gathered at rate 0");
    auto e = make(0);
    // At rate 0 the counter keeps gathering, yet a later small step at rate 1000 only fills the
    // capacity and leaves the counter near zero.
    e->update(40000.f);
    EXPECT_EQ(e->liveCount(), 0u);
    EXPECT_EQ(e->emitCounter, 40000.f) << "rate 0 emits nothing but gathers time";
    e->emissionRate = 1000;
    e->update(1.f / 60);
    EXPECT_EQ(e->liveCount(), 100u);
    EXPECT_LT(e->emitCounter, 0.001f);
  }
  {
    tavotest::Watchdog watchdog("a negative rate");
    auto e = make(-5);
    e->update(1.f);
    e->update(1.f);
    EXPECT_EQ(e->liveCount(), 0u);
    // A negative rate emits nothing, but each step still adds its time to the counter.
    EXPECT_EQ(e->emitCounter, 2.f);
  }
  {
    tavotest::Watchdog watchdog("infinite and NaN steps");
    auto e = make(10);
    e->update(0.35f);
    ASSERT_EQ(e->liveCount(), 3u);
    const Particle before = e->particle(0);
    const float counter = e->emitCounter, life = e->life;
    // Infinite and NaN steps must leave the particle bytes, the counter and the life unchanged.
    for (float dt : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                     std::numeric_limits<float>::quiet_NaN()}) {
      e->update(dt);
      EXPECT_EQ(e->liveCount(), 3u);
      EXPECT_EQ(std::memcmp(&e->particle(0), &before, sizeof before), 0);
      EXPECT_EQ(e->emitCounter, counter);
      EXPECT_EQ(e->life, life);
    }
  }
}

TEST(Particles, DrawHandsCentredRotatedTilesToLayerZero) {
  ScriptedRandom random;
  random.always(kHalf);
  FakeTexture tex(64, 64);
  // Both batches share the fake texture, so the vertices that draw hands over can be compared byte
  // for byte with the expected tile.
  SpriteBatch batch(2, 16, 1, 1), expected(2, 16, 1, 1);
  batch.setTexture(tex);
  expected.setTexture(tex);
  const tavoSprite sprite = square(4);

  ParticleEmitter e(4);
  e.x = 150;
  e.y = 80;
  e.particleLifeMin = e.particleLifeMax = 2;
  e.sizeA = e.sizeB = 1.5f;
  e.rotationMin = e.rotationMax = 1.f;  // 57.3 degrees
  e.add(1);
  // Offset (100, 50) taken off before the scale of 2; the tile scale is the
  // size times the scale times the draw scale: 1.5 x 2 x 2 = 6.
  e.draw(batch, sprite, 100, 50, 2.f, 2.f);
  // The centre is ((150 − 100) × 2, (80 − 50) × 2), which is (100, 60), and 1 radian becomes 57
  // whole degrees.
  expected.addCenterRotatedTile(sprite, 100, 60, 0, 1.f, 0, 6.f, 57, 255, 255, 255, 255);
  EXPECT_EQ(batch.getVertexCount(1), 0) << "not the default layer";
  EXPECT_EQ(layerBytes(batch, 0), layerBytes(expected, 0));

  // Half way through its life from opaque red to clear blue.
  ParticleEmitter fade(1);
  fade.particleLifeMin = fade.particleLifeMax = 2;
  fade.startColour = ofColor(255, 0, 0, 255);
  fade.endColour = ofColor(0, 0, 255, 0);
  fade.add(1);
  fade.update(1.f);
  batch.clear(-1);
  fade.draw(batch, sprite, 0, 0, 1.f, 1.f);
  // One particle gives one tile of 6 vertices.
  ASSERT_EQ(batch.getVertexCount(0), 6);
  const SpriteVertex& v = batch.getLayerVertices(0)[0];
  // Halfway, alpha is 255 × 0.5, giving 127 when truncated, and red and blue are each 255 × 0.5 ×
  // 0.5, which is 63.75 and gives 63.
  EXPECT_EQ((std::vector<int>{v.r, v.g, v.b, v.a}), (std::vector<int>{63, 0, 63, 127}));
}

TEST(Particles, InvisibleParticlesStayButAreNotDrawn) {
  ScriptedRandom random;
  random.always(kHalf);
  FakeTexture tex(64, 64);
  SpriteBatch batch(1, 16, 0, 1);
  batch.setTexture(tex);
  const tavoSprite sprite = square(4);
  // Faded out: alpha 0 from start to end.
  ParticleEmitter faded(4);
  faded.particleLifeMin = faded.particleLifeMax = 1;
  faded.startColour = ofColor(255, 255, 255, 0);
  faded.endColour = ofColor(255, 255, 255, 0);
  // Shrunk to nothing: size 0 from start to end.
  ParticleEmitter shrunk(4);
  shrunk.particleLifeMin = shrunk.particleLifeMax = 1;
  shrunk.sizeA = shrunk.sizeB = 0.f;
  // Each emitter is checked halfway through a life of 1: still alive but not drawn, then gone at
  // the end of its life.
  for (ParticleEmitter* e : {&faded, &shrunk}) {
    e->add(1);
    e->update(0.5f);
    ASSERT_EQ(e->liveCount(), 1u);
    EXPECT_TRUE(e->particle(0).alpha == 0.f || e->particle(0).size == 0.f);
    e->draw(batch, sprite, 0, 0, 1.f, 1.f);
    EXPECT_EQ(batch.getVertexCount(0), 0);
    e->update(0.5f);
    EXPECT_EQ(e->liveCount(), 0u) << "gone when its life ends";
  }
}

// The script class, over a sheet whose batch has a texture without GL.
class ParticleScript : public ::testing::Test {
 protected:
  // All three script classes are registered before the scene is made; the sheet's batch then gets
  // the fake texture so drawing needs no GL.
  void SetUp() override {
    ScriptBinding<tavoSprite>::Register(L);
    ScriptBinding<tavoSpriteSheet>::Register(L);
    ScriptBinding<ParticleSystem>::Register(L);
    ASSERT_EQ(lua.run("sprite = tavoSprite() sprite:setTexWidth(4) sprite:setTexHeight(4)"
                      " sheet = tavoSpriteSheet(2, 100, 1, 1)"),
              "");
    sheetObject = object<tavoSpriteSheet>("sheet");
    sheetObject->getBatch().setTexture(tex);
  }
  void TearDown() override {
    // Deleting a sheet prints a message to stdout, and the capture keeps that out of the test log.
    CaptureFd quiet(1);
    lua.run("sprite, sheet, ps = nil");
    for (int i = 0; i < 3; ++i) lua.collect();  // holders go first, then what they held
  }
  template <typename T>
  T* object(const char* global) {
    return tavotest::scriptGlobal<T>(L, global);
  }
  // Reaches the emitter inside the script's current ps, so the tests can read the values the
  // script calls set.
  ParticleEmitter& emitter() { return object<ParticleSystem>("ps")->getEmitter(); }

  FakeTexture tex{64, 64};  // outlives the sheets, which let go of it when they go
  tavotest::LuaTestState lua;
  lua_State* const L = lua.L;
  tavoSpriteSheet* sheetObject = nullptr;
};

TEST_F(ParticleScript, ConstructorArguments) {
  struct Case {
    const char* args;
    const char* error;  // part of the error, or "" when it constructs
    std::size_t capacity;
  };
  // A capacity of 10.9 truncates to 10, while −4 and NaN give 0; 53687092, 1e300 and a missing
  // count are rejected as argument 3, and wrong object types are rejected by name.
  const Case cases[] = {
      {"sprite, sheet, 10.9", "", 10},
      {"sprite, sheet, -4", "", 0},
      {"sprite, sheet, 0/0", "", 0},
      {"sprite, sheet, 53687091 + 1", "bad argument #3", 0},
      {"sprite, sheet, 1e300", "bad argument #3", 0},
      {"sprite, sheet", "bad argument #3", 0},
      {"sheet, sheet, 10", "tavoSprite expected", 0},
      {"sprite, sprite, 10", "tavoSpriteSheet expected", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // Clearing ps first means a failed construction cannot leave the previous case's system in
    // place.
    lua.run("ps = nil");
    const std::string err = lua.run(std::string("ps = ParticleSystem(") + c.args + ")");
    if (*c.error) {
      EXPECT_NE(err.find(c.error), std::string::npos) << err;
      continue;
    }
    ASSERT_EQ(err, "");
    EXPECT_EQ(emitter().getCapacity(), c.capacity);
  }
}

TEST_F(ParticleScript, SettersAsScriptsCallThem) {
  ASSERT_EQ(lua.run("ps = ParticleSystem(sprite, sheet, 10)"), "");
  ParticleEmitter& e = emitter();
  // setSize with one number sets both sizes to it and keeps the earlier variation of 0.5.
  ASSERT_EQ(lua.run("ps:setSize(1, 3, 0.5) ps:setSize(2)"), "");
  EXPECT_EQ(e.sizeA, 2.f);
  EXPECT_EQ(e.sizeB, 2.f);
  EXPECT_EQ(e.sizeVariation, 0.5f);
  // A non-number second argument to setSpin acts like a single argument, so the spin variation of
  // 3 stays.
  ASSERT_EQ(lua.run("ps:setSpin(1, 2, 3) ps:setSpin(4, 'x')"), "");
  EXPECT_EQ(e.spinA, 4.f);
  EXPECT_EQ(e.spinB, 4.f);
  EXPECT_EQ(e.spinVariation, 3.f);
  // A third argument makes the second one required, so nil in that place is an error.
  EXPECT_NE(lua.run("ps:setSize(1, nil, 3)").find("number expected, got nil"), std::string::npos)
      << "a number at 3 asks for the second";
  // A second life of 0 gives a fixed life equal to the first.
  ASSERT_EQ(lua.run("ps:setParticleLife(2, 0)"), "");
  EXPECT_EQ(e.particleLifeMin, 2.f);
  EXPECT_EQ(e.particleLifeMax, 2.f);
  ASSERT_EQ(lua.run("ps:setSpeed(5, '7') ps:setGravity(3) ps:setTangentialAcceleration(-1, 1)"), "");
  EXPECT_EQ(e.speedMin, 5.f);
  EXPECT_EQ(e.speedMax, 7.f);
  EXPECT_EQ(e.gravityMin, 3.f);
  EXPECT_EQ(e.gravityMax, 3.f);
  EXPECT_EQ(e.tangentialMax, 1.f);
  // 300 comes out as 44 and −1 as 255, which is consistent with wrapping modulo 256; blue and
  // alpha are not given and come out 255, and 4.9 truncates to 4.
  ASSERT_EQ(lua.run("ps:setStartColor(300, -1) ps:setEndColor(1, 2, 3, 4.9)"), "");
  EXPECT_EQ((std::vector<int>{e.startColour.r, e.startColour.g, e.startColour.b, e.startColour.a}),
            (std::vector<int>{44, 255, 255, 255}));
  EXPECT_EQ((std::vector<int>{e.endColour.r, e.endColour.g, e.endColour.b, e.endColour.a}),
            (std::vector<int>{1, 2, 3, 4}));
  ASSERT_EQ(lua.run("ps:setEmissionRate(10.9) ps:setRelativeDirection(2) ps:setPosition(5, 6)"
                    " ps:setDirection(1.5) ps:setSpread(0.25) ps:setRotation(-1, 1) ps:setLifetime(3)"),
            "");
  // The emission rate truncates 10.9 to 10, and setLifetime sets both the lifetime and the
  // remaining life.
  EXPECT_EQ(e.emissionRate, 10);
  EXPECT_TRUE(e.relativeDirection);
  EXPECT_EQ(e.x, 5.f);
  EXPECT_EQ(e.y, 6.f);
  EXPECT_EQ(e.direction, 1.5f);
  EXPECT_EQ(e.spread, 0.25f);
  EXPECT_EQ(e.rotationMin, -1.f);
  EXPECT_EQ(e.lifetime, 3.f);
  EXPECT_EQ(e.life, 3.f);
  ASSERT_EQ(lua.run("ps:setRelativeDirection(0) ps:stop()"), "");
  EXPECT_FALSE(e.relativeDirection);
  EXPECT_FALSE(e.active);
  ASSERT_EQ(lua.run("ps:start() ps:add(2.9)"), "");
  EXPECT_TRUE(e.active);
  // add(2.9) truncates to 2 particles.
  EXPECT_EQ(e.liveCount(), 2u);
  EXPECT_NE(lua.run("ps:add()").find("number expected"), std::string::npos);
  // Unlike setSize, setParticleLife needs both numbers.
  EXPECT_NE(lua.run("ps:setParticleLife(1)").find("number expected"), std::string::npos);

  // draw: offsets 0 when not numbers, scale 1; one tile per particle in layer 0.
  ASSERT_EQ(lua.run("ps:setSize(1) ps:draw('a', {}, nil)"), "");
  // Two particles at 6 vertices each give 12 vertices, all in layer 0.
  EXPECT_EQ(sheetObject->getBatch().getVertexCount(0), 12);
  EXPECT_EQ(sheetObject->getBatch().getVertexCount(1), 0);
}

TEST_F(ParticleScript, KeepsItsSpriteAndSheetAlive) {
  // The sprite is local to the do block, so after it ends only the particle system still refers to
  // it.
  ASSERT_EQ(lua.run("do local s = tavoSprite() s:setTexWidth(8) s:setTexHeight(8)"
                    " ps = ParticleSystem(s, sheet, 8) end"),
            "");
  char address[32];
  // The sheet's address is formatted now, so it can be matched against the deletion message later.
  std::snprintf(address, sizeof address, "%p", static_cast<void*>(sheetObject));
  {
    CaptureFd out(1);
    ASSERT_EQ(lua.run("sheet = nil"), "");
    lua.collect();
    lua.collect();
    // Collecting twice prints no deletion message, so ps still holds the sheet.
    EXPECT_EQ(out.text(), "") << "the sheet is still held";
  }
  ASSERT_EQ(lua.run("ps:setParticleLife(5, 0) ps:add(3) ps:update(0.1) ps:draw(0, 0)"), "");
  // Three particles give 18 vertices.
  EXPECT_EQ(sheetObject->getBatch().getVertexCount(0), 18);
  EXPECT_EQ(sheetObject->getBatch().getLayerVertices(0)[0].u, 0.f);
  // A u of 8/64 comes from the dropped 8-wide sprite on the 64-wide texture, not from the 4-wide
  // global sprite.
  EXPECT_EQ(sheetObject->getBatch().getLayerVertices(0)[2].u, 8.f / 64.f) << "the dropped sprite's rectangle";

  CaptureFd out(1);
  ASSERT_EQ(lua.run("ps = nil"), "");
  lua.collect();
  lua.collect();
  // Once ps is released and collected, the sheet it held is deleted and prints its address.
  EXPECT_EQ(out.text(), std::string("deleted sprite sheet (") + address + ")\n");
}
