/*
 * Creates and releases a GL framebuffer with one colour texture attached, and keeps a file-wide
 * count of framebuffers generated here and not yet deleted.
 */
#include "toolkit/ofFbo.h"

#include <GL/glext.h>

namespace {
int live = 0;  // GL is used from the main thread only
}

ofFbo::~ofFbo() { clear(); }

int ofFbo::liveObjects() { return live; }

bool ofFbo::allocate(int w, int h) {
  // Clearing first means a second allocate releases the old framebuffer and keeps the live count
  // balanced.
  clear();
  texture_.allocate(w, h, GL_RGBA);
  // Texel for pixel: never filtered between neighbours.
  glBindTexture(GL_TEXTURE_2D, texture_.getTextureId());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);

  GLint previous = 0;
  // The binding in force is saved so this framebuffer can be bound to attach and check it, and the
  // caller's binding put back afterwards.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  glGenFramebuffers(1, &id_);
  ++live;
  glBindFramebuffer(GL_FRAMEBUFFER, id_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_.getTextureId(), 0);
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
  if (!complete) {
    clear();
    return false;
  }
  width_ = w;
  height_ = h;
  return true;
}

void ofFbo::clear() {
  if (id_) {
    glDeleteFramebuffers(1, &id_);  // a bound one falls back to 0
    --live;
  }
  id_ = 0;
  width_ = height_ = 0;
  texture_.clear();
}
