#pragma once
#include <string>
#include <type_traits>

#include "toolkit/ofLog.h"
#include "toolkit/ofPixels.h"
#include "toolkit/ofTexture.h"

struct FIBITMAP;
struct FIMEMORY;

// Whether a picture of FreeImage format `format` is no larger than a texture
// can be (ofGetGLMaxTextureSize on both sides), read from its header alone
// before any pixels are decoded, so a small file claiming a huge picture
// costs nothing. Formats whose header FreeImage cannot read alone pass. The
// memory stream is left at its start.
bool ofImageFitsTexture(int format, FIMEMORY* stream);
bool ofImageFitsTexture(int format, const std::string& path);

// Decodes an image file (a path in the data folder, or an absolute one) into
// pixels in RGB(A) order with the top row first; false, with the pixels
// unchanged, when the file is missing or cannot be decoded.
bool ofLoadImage(ofPixels& pix, const std::string& path);

// Draws the texture's picture as a quad from (x, y) to (x + w, y + h) in the
// current colour, through the client arrays (their state is kept as found).
// The texture stays bound; 2D texturing is left as it was.
void ofDrawTexture(const ofTexture& tex, float x, float y, float w, float h);

// An image: decoded pixels and, unless switched off, a texture holding them.
template <typename PixelType>
class ofImage_ {
 public:
  ofImage_() = default;
  virtual ~ofImage_() = default;
  ofImage_(const ofImage_&) = delete;
  ofImage_& operator=(const ofImage_&) = delete;

  void setUseTexture(bool use) { bUseTexture = use; }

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

  // Reads and decodes a file from the data folder. When that fails the error
  // is logged and the image is left empty.
  bool loadImage(const std::string& fileName) {
    static_assert(std::is_same_v<PixelType, unsigned char>, "only byte images are decoded");
    if (!ofLoadImage(pixels, fileName)) {
      ofLogError("Couldn't load image from " + fileName);
      clear();
      return false;
    }
    update();
    return true;
  }

  // Converts the pixels to the type's channels; an empty image only takes
  // note of the type.
  void setImageType(ofImageType newType) {
    if (!pixels.isAllocated()) {
      type = newType;
      return;
    }
    pixels.setImageType(newType);
    update();
  }

  void bind() const {
    if (bUseTexture) tex.bind();
  }
  void unbind() const {
    if (bUseTexture) tex.unbind();
  }

  // Draws the picture with its top left corner at (x, y), at its own size or
  // stretched to w x h.
  void draw(float x, float y) const { draw(x, y, width, height); }
  void draw(float x, float y, float w, float h) const {
    if (bUseTexture) ofDrawTexture(tex, x, y, w, h);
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
