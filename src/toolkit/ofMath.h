#pragma once

// Uniform between low and high; either end may come back.
float ofRandom(float low, float high);
// Seeds the generator behind ofRandom's default source (rand), which the
// particles draw from too.
void ofSeedRandom(unsigned seed);
// Where ofRandom takes its unit value (0 to 1, both ends included) from;
// tests script it. Null restores the default, rand() / RAND_MAX.
void ofSetRandomSource(double (*source)());

float ofLerp(float start, float stop, float amt);
float ofDegToRad(float degrees);

// Radians to degrees, worked out in double precision and given back as a float.
inline float ofRadToDeg(float radians) { return float(double(radians) * (180.0 / 3.14159265358979323846)); }
