#pragma once

// Radians to degrees, worked out in double precision and given back as a float.
inline float ofRadToDeg(float radians) { return float(double(radians) * (180.0 / 3.14159265358979323846)); }
