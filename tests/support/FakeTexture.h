#pragma once
#include "toolkit/ofTexture.h"

namespace tavotest {

// A texture as the batch sees it, without GL: picture size and storage size.
struct FakeTexture : ofTexture {
  FakeTexture(float w, float h, float storedW, float storedH) {
    texData.width = w;
    texData.height = h;
    texData.tex_w = storedW;
    texData.tex_h = storedH;
  }
  FakeTexture(float w, float h) : FakeTexture(w, h, w, h) {}
};

}  // namespace tavotest
