#pragma once
#include "toolkit/ofPixels.h"
#include "toolkit/ofTexture.h"

struct FIBITMAP;

// An image: decoded pixels and, unless switched off, a texture holding them.
template <typename PixelType>
class ofImage_ {
 public:
  ofImage_() = default;
  virtual ~ofImage_() = default;
  ofImage_(const ofImage_&) = delete;
  ofImage_& operator=(const ofImage_&) = delete;

  void setUseTexture(bool use) { bUseTexture = use; }
  bool isUsingTexture() const { return bUseTexture; }

  // Takes width, height and type from the pixels and, when the image uses a
  // texture, uploads them to it.
  void update() {
    width = float(pixels.getWidth());
    height = float(pixels.getHeight());
    bpp = pixels.getBytesPerPixel() * 8;
    type = pixels.getImageType();
    if (!bUseTexture || !pixels.isAllocated()) return;
    static const int formats[] = {0, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_RGB, GL_RGBA};
    const int channels = pixels.getNumChannels();
    if (channels < 1 || channels > 4) return;
    const int fmt = formats[channels];
    if (!tex.isAllocated() || tex.texData.tex_w < width || tex.texData.tex_h < height ||
        tex.texData.glTypeInternal != fmt)
      tex.allocate(pixels.getWidth(), pixels.getHeight(), fmt);
    tex.loadData(pixels.getPixels(), pixels.getWidth(), pixels.getHeight(), fmt);
  }

  // Frees the pixels and the texture.
  void clear() {
    pixels.clear();
    if (bUseTexture) tex.clear();
    width = height = 0;
    bpp = 0;
    type = OF_IMAGE_UNDEFINED;
  }

  PixelType* getPixels() { return pixels.getPixels(); }
  ofPixels_<PixelType>& getPixelsRef() { return pixels; }
  ofTexture& getTextureReference() { return tex; }
  float getWidth() const { return width; }
  float getHeight() const { return height; }

  float width = 0, height = 0;
  int bpp = 0;
  ofImageType type = OF_IMAGE_UNDEFINED;

 protected:
  ofPixels_<PixelType> pixels;
  ofTexture tex;
  bool bUseTexture = true;
};

using ofImage = ofImage_<unsigned char>;

// Copies a decoded bitmap into pixels with the top row first. Palette, low-bit,
// 16-bit and other non-byte bitmaps become 8 bits per channel (grey, RGB or
// RGBA). Byte order is FreeImage's (BGR on little-endian machines) unless
// swapForLittleEndian puts it in RGB order. Returns false when nothing could be
// copied; the pixels are then unchanged (or, when there was no memory for
// them, empty).
bool putBmpIntoPixels(FIBITMAP* bmp, ofPixels& pix, bool swapForLittleEndian = true);
