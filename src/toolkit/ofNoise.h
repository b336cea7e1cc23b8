#pragma once

// Simplex noise in one to four dimensions, scaled to 0..1. It is 0.5 on the
// vertices of the simplex lattice (every integer in one dimension) and varies
// smoothly between them. Inputs that are not finite give 0.5.
float ofNoise(float x);
float ofNoise(float x, float y);
float ofNoise(float x, float y, float z);
float ofNoise(float x, float y, float z, float w);
