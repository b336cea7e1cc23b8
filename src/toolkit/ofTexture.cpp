#include "toolkit/ofTexture.h"

#include <atomic>

namespace {
std::atomic<int> liveCount{0};
}

ofTexture::~ofTexture() { clear(); }

int ofTexture::liveObjects() { return liveCount.load(); }

void ofTexture::allocate(int w, int h, GLint internalFormat) {
  clear();
  glGenTextures(1, &id_);
  ++liveCount;
  width_ = w;
  height_ = h;
  glBindTexture(GL_TEXTURE_2D, id_);
  glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void ofTexture::loadData(const unsigned char* data, int w, int h, GLenum format) {
  if (!id_) allocate(w, h, GL_RGBA);
  glBindTexture(GL_TEXTURE_2D, id_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, format, GL_UNSIGNED_BYTE, data);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void ofTexture::clear() {
  if (id_) {
    glDeleteTextures(1, &id_);
    --liveCount;
  }
  id_ = 0;
  width_ = height_ = 0;
}

void ofTexture::bind() const { glBindTexture(GL_TEXTURE_2D, id_); }
void ofTexture::unbind() const { glBindTexture(GL_TEXTURE_2D, 0); }
