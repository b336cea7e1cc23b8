/*
 * Makes GL_TEXTURE_2D textures with power-of-two storage, linear filtering and repeat wrapping,
 * and fills them from images read through PhysFS. loadTexture decodes an image without a texture
 * of its own, calls allocate for storage of the image's size, brings the pixels to the upload
 * format's channel count, uploads them and builds mipmaps. allocate leaves the new texture bound,
 * and glGenerateMipmap acts on whatever is bound to GL_TEXTURE_2D. checkGl prints any pending GL
 * error with a step number.
 */
#include "render/LinearTexture.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <iostream>

#include "render/PFileImage.h"
#include "toolkit/ofUtils.h"

namespace {
// The step number comes straight before the text: step 4 with error 1280 prints "4Error setting up
// texture 1280".
void checkGl(int step) {
  const GLenum error = glGetError();
  if (error != GL_NO_ERROR) {
    std::printf("%dError setting up texture %u\n", step, static_cast<unsigned>(error));
    std::fflush(stdout);
  }
}

int channelsOf(int format) {
#ifdef GL_BGRA
  if (format == GL_BGRA) return 4;
#endif
  return ofGetNumChannelsFromGLFormat(format);
}
}  // namespace

void LinearTexture::allocate(int w, int h, int internalGlDataType) { allocate(w, h, internalGlDataType, false); }

void LinearTexture::allocate(int w, int h, int internalGlDataType, bool) {
  // Storage is rounded up to powers of two: 300 by 200 gives 512 by 256, while width and height
  // below stay 300 by 200.
  texData.tex_w = float(ofNextPow2(w));
  texData.tex_h = float(ofNextPow2(h));
  texData.tex_t = 1.0f;
  texData.tex_u = 1.0f;
  texData.textureTarget = GL_TEXTURE_2D;
  texData.glTypeInternal = internalGlDataType;
  texData.glType = GL_LUMINANCE;
  texData.pixelType = GL_UNSIGNED_BYTE;
  checkGl(0);

  clear();
  checkGl(1);

  glGenTextures(1, &texData.textureID);
  retain(texData.textureID);
  checkGl(2);
  checkGl(3);

  glBindTexture(GL_TEXTURE_2D, texData.textureID);
  checkGl(4);

  // No data is given, so the storage stays undefined until loadData fills it.
  glTexImage2D(GL_TEXTURE_2D, 0, internalGlDataType, GLsizei(texData.tex_w), GLsizei(texData.tex_h), 0,
               GLenum(internalGlDataType), GL_UNSIGNED_BYTE, nullptr);

  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLfloat(GL_REPEAT));
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLfloat(GL_REPEAT));
  checkGl(5);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLfloat(GL_LINEAR));
  checkGl(6);
  // With a mipmap filter the texture can be sampled smaller only once its mipmap levels exist;
  // loadTexture builds them after the upload.
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLfloat(GL_LINEAR_MIPMAP_NEAREST));
  checkGl(7);

  glDisable(GL_TEXTURE_2D);
  texData.width = float(w);
  texData.height = float(h);
  texData.bFlipTexture = false;
  texData.bAllocated = true;
}

void LinearTexture::loadTexture(const std::string& path, int format) {
  // Errors left by earlier code are reported as step -1, so they are not blamed on this load's
  // steps.
  const GLenum pending = glGetError();
  if (pending != GL_NO_ERROR) {
    std::printf("-1Error setting up texture %u\n", static_cast<unsigned>(pending));
    std::fflush(stdout);
  }

  PFileImage image;
  image.setUseTexture(false);
  image.loadFromPhysFS(path);
  std::cout << "loading texture: " << path << std::endl;

  allocate(int(image.getWidth()), int(image.getHeight()), format);
  std::cout << "loading texture: " << path << " " << image.getWidth() << " " << image.getHeight() << std::endl;

  // The upload reads width x height pixels of the upload format: pixels
  // decoded with another channel count (RGB or grey for GL_RGBA) are
  // converted first, and a format of unknown size uploads nothing.
  ofPixels& pixels = image.getPixelsRef();
  const int channels = channelsOf(format);
  // Example: an RGB image loaded as GL_RGBA has 3 channels against 4, so it is converted to 4
  // first; with a channel count of 0 nothing is converted and nothing uploads.
  if (pixels.isAllocated() && channels != 0 && pixels.getNumChannels() != channels) pixels.setNumChannels(channels);
  if (!pixels.isAllocated() || pixels.getNumChannels() == channels)
    loadData(pixels.getPixels(), int(image.getWidth()), int(image.getHeight()), format);
  std::cout << "loading texture: " << path << std::endl;

  glGenerateMipmap(GL_TEXTURE_2D);
  std::cout << "loading texture: " << path << std::endl;

  image.clear();
  std::cout << "loading texture: " << path << std::endl;
}
