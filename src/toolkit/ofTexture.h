#pragma once
#include <GL/gl.h>

// A GL texture owned by this object.
class ofTexture {
 public:
  ofTexture() = default;
  ~ofTexture();
  ofTexture(const ofTexture&) = delete;
  ofTexture& operator=(const ofTexture&) = delete;

  // Storage of w x h texels of the given internal format (GL_RGBA...), no data.
  void allocate(int w, int h, GLint internalFormat);
  void loadData(const unsigned char* data, int w, int h, GLenum format);
  void clear();
  void bind() const;
  void unbind() const;
  bool isAllocated() const { return id_ != 0; }
  GLuint getTextureId() const { return id_; }
  int getWidth() const { return width_; }
  int getHeight() const { return height_; }

  static int liveObjects();

 private:
  GLuint id_ = 0;
  int width_ = 0;
  int height_ = 0;
};
