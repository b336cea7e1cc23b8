/*
 * Bridges FreeImage decoding to the toolkit's pixels and textures. ofLoadImage finds the format
 * and refuses, from the header, pictures larger than the texture limit. It then decodes the file
 * and copies it through putBmpIntoPixels into a temporary, which replaces the caller's pixels only
 * on success. ofDrawTexture draws an uploaded texture as a textured quad.
 */
#include "toolkit/ofImage.h"

#include <FreeImage.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "toolkit/ofGraphics.h"
#include "toolkit/ofUtils.h"

bool putBmpIntoPixels(FIBITMAP* bmp, ofPixels& pix, bool swapForLittleEndian) {
  if (!bmp) return false;
  FIBITMAP* converted = nullptr;
  const FREE_IMAGE_TYPE imageType = FreeImage_GetImageType(bmp);
  const unsigned bits = FreeImage_GetBPP(bmp);
  const bool plain = imageType == FIT_BITMAP &&
                     (bits == 24 || bits == 32 || (bits == 8 && FreeImage_GetColorType(bmp) == FIC_MINISBLACK));
  if (!plain) {
    // Everything else is brought to bytes per channel so that the channel
    // count follows from the bit depth.
    switch (imageType) {
      case FIT_BITMAP:
      case FIT_RGB16:
      case FIT_RGBF:
        converted = FreeImage_IsTransparent(bmp) ? FreeImage_ConvertTo32Bits(bmp) : FreeImage_ConvertTo24Bits(bmp);
        break;
      case FIT_RGBA16:
      case FIT_RGBAF:
        converted = FreeImage_ConvertTo32Bits(bmp);
        break;
      default:
        converted = FreeImage_ConvertToStandardType(bmp, TRUE);
        break;
    }
    if (!converted) return false;
    const unsigned cbits = FreeImage_GetBPP(converted);
    // Anything still not a byte bitmap of 8, 24 or 32 bits is refused, and the conversion is
    // freed.
    if (FreeImage_GetImageType(converted) != FIT_BITMAP || (cbits != 8 && cbits != 24 && cbits != 32)) {
      FreeImage_Unload(converted);
      return false;
    }
    bmp = converted;
  }

  const int width = int(FreeImage_GetWidth(bmp));
  const int height = int(FreeImage_GetHeight(bmp));
  const int channels = int(FreeImage_GetBPP(bmp) / 8);
  bool ok = false;
  // Without pixel data, the function returns false and pix is left untouched.
  if (FreeImage_GetBits(bmp)) {
    try {
      pix.allocate(width, height, channels);
    } catch (const std::bad_alloc&) {
      if (converted) FreeImage_Unload(converted);
      // On this path pix ends empty; the converted copy is freed first.
      pix.clear();
      return false;
    }
    // Rows are copied one at a time at width × channels bytes, because FreeImage pads each
    // scanline to 4 bytes: a 3-pixel RGB row is 9 bytes of data in a 12-byte line.
    const std::size_t rowBytes = std::size_t(width) * std::size_t(channels);
    // FreeImage keeps the bottom row first.
    for (int y = 0; y < height; ++y)
      std::memcpy(pix.getPixels() + std::size_t(y) * rowBytes, FreeImage_GetScanLine(bmp, height - 1 - y), rowBytes);
    ok = true;
  }
  if (converted) FreeImage_Unload(converted);
#if FREEIMAGE_COLORORDER == FREEIMAGE_COLORORDER_BGR
  // The swap is compiled in only where FreeImage stores BGR.
  if (ok && swapForLittleEndian) pix.swapRgb();
#endif
  return ok;
}

namespace {
// loadHeader(flags) decodes with the given FreeImage load flags.
template <typename Load>
bool headerFits(FREE_IMAGE_FORMAT format, Load loadHeader) {
  if (!FreeImage_FIFSupportsNoPixels(format)) return true;
  FIBITMAP* header = loadHeader(FIF_LOAD_NOPIXELS);
  if (!header) return true;  // the decoder will fail on it as it does
  const unsigned most = static_cast<unsigned>(ofGetGLMaxTextureSize());
  const bool fits = FreeImage_GetWidth(header) <= most && FreeImage_GetHeight(header) <= most;
  FreeImage_Unload(header);
  return fits;
}
}  // namespace

bool ofImageFitsTexture(int format, FIMEMORY* stream) {
  const FREE_IMAGE_FORMAT fif = static_cast<FREE_IMAGE_FORMAT>(format);
  const bool fits = headerFits(fif, [&](int flags) { return FreeImage_LoadFromMemory(fif, stream, flags); });
  // Loading the header moved the stream, so it is rewound for the full decode.
  FreeImage_SeekMemory(stream, 0, SEEK_SET);
  return fits;
}

bool ofImageFitsTexture(int format, const std::string& path) {
  const FREE_IMAGE_FORMAT fif = static_cast<FREE_IMAGE_FORMAT>(format);
  return headerFits(fif, [&](int flags) { return FreeImage_Load(fif, path.c_str(), flags); });
}

bool ofLoadImage(ofPixels& pix, const std::string& path) {
  const std::string file = ofToDataPath(path);
  FREE_IMAGE_FORMAT format = FreeImage_GetFileType(file.c_str(), 0);
  // The content signature is tried first, and the name's extension only when that gives no format.
  if (format == FIF_UNKNOWN) format = FreeImage_GetFIFFromFilename(file.c_str());
  if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format)) return false;
  if (!ofImageFitsTexture(format, file)) return false;
  FIBITMAP* bmp = FreeImage_Load(format, file.c_str(), 0);
  if (!bmp) return false;
  ofPixels decoded;
  const bool ok = putBmpIntoPixels(bmp, decoded);
  FreeImage_Unload(bmp);
  if (ok) pix = std::move(decoded);
  return ok;
}

void ofDrawTexture(const ofTexture& tex, float x, float y, float w, float h) {
  if (!tex.isAllocated()) return;
  const ofTextureData& d = tex.getTextureData();
  GLfloat v0 = 0.f, v1 = d.tex_u;
  if (d.bFlipTexture) std::swap(v0, v1);
  // tex_t is the s coordinate at the right edge and tex_u the t coordinate at the bottom edge;
  // bFlipTexture swaps top and bottom.
  const GLfloat texCoords[] = {0.f, v0, d.tex_t, v0, d.tex_t, v1, 0.f, v1};
  const GLfloat points[] = {x, y, x + w, y, x + w, y + h, x, y + h};
  ofDrawTexturedArrays(GLenum(d.textureTarget), d.textureID, GL_TRIANGLE_FAN, points, texCoords, 4);
}
