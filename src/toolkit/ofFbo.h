#pragma once
#include <GL/gl.h>

#include "toolkit/ofTexture.h"

// A GL framebuffer object with one RGBA colour texture, both owned.
class ofFbo {
 public:
  ofFbo() = default;
  ~ofFbo();
  ofFbo(const ofFbo&) = delete;
  ofFbo& operator=(const ofFbo&) = delete;

  // w x h texels of colour, no depth; the binding in force is kept. False
  // (and nothing allocated) when GL reports the framebuffer incomplete.
  bool allocate(int w, int h);
  // Releases the framebuffer and its texture.
  void clear();
  bool isAllocated() const { return id_ != 0; }
  GLuint getId() const { return id_; }
  int getWidth() const { return width_; }
  int getHeight() const { return height_; }
  const ofTexture& getTexture() const { return texture_; }

  // Framebuffers made through this class and not yet released; for lifetime checks.
  static int liveObjects();

 private:
  GLuint id_ = 0;
  int width_ = 0;
  int height_ = 0;
  ofTexture texture_;
};
