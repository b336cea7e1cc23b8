/*
 * Random values come from a swappable function pointer that yields a unit value, and ofRandom
 * stretches that value over its range; the other helpers are plain float arithmetic.
 */
#include "toolkit/ofMath.h"

#include <cstdlib>

namespace {
// Both ends are reachable: rand() of 0 gives 0 and rand() of RAND_MAX gives 1.
double unitFromRand() { return double(std::rand()) / double(RAND_MAX); }
double (*randomSource)() = unitFromRand;
}  // namespace

void ofSeedRandom(unsigned seed) { std::srand(seed); }

void ofSetRandomSource(double (*source)()) { randomSource = source ? source : unitFromRand; }

float ofRandom(float low, float high) {
  // In double, so a unit value of 1 gives high itself.
  return float(double(low) + (double(high) - double(low)) * randomSource());
}

float ofLerp(float start, float stop, float amt) { return start + (stop - start) * amt; }

float ofDegToRad(float degrees) { return float(degrees * (3.14159265358979323846 / 180.0)); }
