#pragma once
// Draws a texture of premultiplied colour as a window-pixel rectangle (origin
// top left, under the matrices ofSetupScreen makes), over what is there.
// Blending, texturing and the bound program are put back as they were.
#include "toolkit/ofTexture.h"

// opaque: the texture's alpha is not meaningful and the picture covers all.
void ofDrawScreenTexture(const ofTexture& texture, float x, float y, float w, float h, bool opaque = false);
