#pragma once
// Immediate drawing shows over the renderer's picture. The renderer clears the
// window before it puts its frame there, so immediate drawing made while a
// script callback runs goes into a window-sized overlay instead, and the run
// loop composites the overlay over the picture once the picture is on the
// window. A frame without immediate drawing never touches the overlay.
//
// The overlay keeps, per pixel, what the drawing added (colour) and how much
// of the picture beneath still shows through (alpha: 1 where nothing was
// drawn). Every draw blends its colour as the script asked and the overlay's
// alpha by the same destination factor, so the composite (colour + picture x
// alpha) equals drawing straight onto the picture for every blend whose
// factors depend on the source only: alpha, premultiplied alpha, additive,
// erase, no blending. Multiply, screen and subtract read the destination's
// colour, which in the overlay is the drawing so far, not the picture.
//
// The overlay is transparent between frames. Draws that tell where they land
// (ofImmediateDraw::covers) keep the composite, and the clear after it, to the
// rectangle around them; any other draw makes it the whole window.
#include <GL/gl.h>

#include <cstdint>

// Open while a script callback runs: immediate drawing made meanwhile lands
// in the overlay. Nests; the framebuffer and viewport in force before the
// overlay was bound are put back when the outermost capture ends.
class ofImmediateCapture {
 public:
  ofImmediateCapture();
  ~ofImmediateCapture();
  ofImmediateCapture(const ofImmediateCapture&) = delete;
  ofImmediateCapture& operator=(const ofImmediateCapture&) = delete;
};

// The one entry of every immediate drawing call, alive around its GL work
// (ofClientArrayScope holds one, so every client-array draw has it). Inside a
// capture it binds the overlay and adapts the overlay's alpha blending; the
// blend state is put back when it ends. Outside a capture it does nothing.
class ofImmediateDraw {
 public:
  ofImmediateDraw();
  ~ofImmediateDraw();
  ofImmediateDraw(const ofImmediateDraw&) = delete;
  ofImmediateDraw& operator=(const ofImmediateDraw&) = delete;

  // The draw's 2D points (x, y pairs, z 0) under the current matrices; a draw
  // that never says where it lands counts as covering the whole window.
  void covers(const GLfloat* points, int count);

 private:
  bool active_ = false;
  bool bounded_ = true;  // every point so far had a place on the window
  bool any_ = false;     // some point was given
  float box_[4] = {};    // window x0, y0, x1, y1 (GL's origin, bottom left)
  GLboolean blendOn_ = GL_FALSE;
  GLint blend_[6] = {};  // source and destination factors, colour and alpha; the two equations
};

// For clearing calls (ofClear, ofBackground): inside a capture the overlay is
// made transparent again and true is returned; the clear colour, already set
// by the caller, stays in force for the renderer's own clear, so a background
// shows behind the sprites as it always has. Outside a capture: false, and the
// caller clears the bound framebuffer.
bool ofImmediateWipe();

// Called by the run loop once the frame's picture is on the window (framebuffer
// 0): composites the overlay over it when anything was drawn immediately since
// the last composite, and makes the overlay transparent again; otherwise does
// nothing at all. Every GL state it changes is put back.
void ofDrawImmediateOverlay();

// Frees the overlay's framebuffer and texture (at exit); the next immediate
// drawing in a capture makes them again.
void ofReleaseImmediateOverlay();

// What the overlay has done since the process started.
struct ofImmediateOverlayStats {
  uint64_t clears = 0;      // clears of the overlay (whole or in part)
  uint64_t composites = 0;  // composites over the picture
  int lastComposite[4] = {};  // the window rectangle of the last one: x, y, width, height (origin bottom left)
  GLuint framebuffer = 0;   // the overlay's framebuffer, 0 while it has none
};
ofImmediateOverlayStats ofGetImmediateOverlayStats();
// True when immediate drawing has touched the overlay since the last composite.
bool ofImmediateOverlayUsed();
