#pragma once
class ofxPd;

// The one Pd engine wrapper, created on first call and never destroyed.
ofxPd* pdInstance();

// Multiplies particle drawing: 2.0 when the window is wider than 768 pixels.
extern float particleDrawScale;
