#pragma once
#include <string>

#include "toolkit/ofTexture.h"

// A texture whose storage is always a power-of-two GL_TEXTURE_2D with repeat
// wrapping and linear, mipmap-nearest filtering.
class LinearTexture : public ofTexture {
 public:
  ~LinearTexture() override = default;

  void allocate(int w, int h, int internalGlDataType) override;
  // The flag is ignored. Storage is the next powers of two of w and h; the
  // picture size stays w by h.
  void allocate(int w, int h, int internalGlDataType, bool bUseARBExtension) override;

  // Replaces the contents with the image file at a virtual path; format (GL_RGBA,
  // GL_RGB, GL_LUMINANCE...) is both the internal and the upload format. The
  // picture fills the first columns and rows of the storage; mipmaps are built.
  void loadTexture(const std::string& path, int format);
};
