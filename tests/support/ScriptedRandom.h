#pragma once
// ofRandom's unit values from a list while alive: each draw takes the next
// value (0 gives the low end, 1 the high end); past the end the last repeats.
#include <cstddef>
#include <utility>
#include <vector>

#include "toolkit/ofMath.h"

namespace tavotest {

class ScriptedRandom {
 public:
  explicit ScriptedRandom(std::vector<double> units) {
    values() = std::move(units);
    next() = 0;
    draws() = 0;
    ofSetRandomSource(&take);
  }
  ~ScriptedRandom() { ofSetRandomSource(nullptr); }
  ScriptedRandom(const ScriptedRandom&) = delete;
  ScriptedRandom& operator=(const ScriptedRandom&) = delete;

  // Draws taken so far.
  static std::size_t count() { return draws(); }

 private:
  static std::vector<double>& values() {
    static std::vector<double> v;
    return v;
  }
  static std::size_t& next() {
    static std::size_t n = 0;
    return n;
  }
  static std::size_t& draws() {
    static std::size_t n = 0;
    return n;
  }
  static double take() {
    ++draws();
    const auto& v = values();
    if (v.empty()) return 0.0;
    const double u = v[next() < v.size() ? next() : v.size() - 1];
    ++next();
    return u;
  }
};

}  // namespace tavotest
