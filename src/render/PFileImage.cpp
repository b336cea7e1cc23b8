#include "render/PFileImage.h"

#include <FreeImage.h>
#include <physfs.h>

#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

namespace {
void line(const char* text) {
  std::puts(text);
  std::fflush(stdout);
}

// The whole file, or false when it cannot be read in full: a directory, a
// file that will not open, an unknown length, a short read.
bool readWhole(const std::string& path, std::vector<unsigned char>& buffer) {
  PHYSFS_Stat st;
  if (PHYSFS_stat(path.c_str(), &st) && st.filetype == PHYSFS_FILETYPE_DIRECTORY) return false;
  PHYSFS_File* file = PHYSFS_openRead(path.c_str());
  if (!file) return false;
  const PHYSFS_sint64 length = PHYSFS_fileLength(file);
  // FreeImage's memory streams take 32-bit sizes.
  bool ok = length >= 0 && static_cast<uint64_t>(length) <= UINT32_MAX;
  if (ok) {
    try {
      buffer.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  if (ok) ok = PHYSFS_readBytes(file, buffer.data(), static_cast<PHYSFS_uint64>(length)) == length;
  PHYSFS_close(file);
  return ok;
}
}  // namespace

void PFileImage::loadFromPhysFS(std::string path) {
  if (!PHYSFS_exists(path.c_str())) return;
  std::vector<unsigned char> buffer;
  if (!readWhole(path, buffer)) return;

  FIMEMORY* stream = FreeImage_OpenMemory(buffer.data(), static_cast<DWORD>(buffer.size()));
  if (!stream) {
    line("couldn't create memory handle! ");
    return;
  }
  const FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromMemory(stream, 0);
  FIBITMAP* bmp = nullptr;
  // A picture too large for a texture is refused before its pixels are decoded.
  if (format != FIF_UNKNOWN && FreeImage_FIFSupportsReading(format) && ofImageFitsTexture(format, stream))
    bmp = FreeImage_LoadFromMemory(format, stream, 0);
  if (!bmp) {
    FreeImage_CloseMemory(stream);
    line("couldn't create bmp! ");
    return;
  }
  line("loaded");
  // FreeImage keeps BGR order here; the swap puts the pixels in RGB order.
  if (putBmpIntoPixels(bmp, pixels, false)) pixels.swapRgb();
  FreeImage_Unload(bmp);
  FreeImage_CloseMemory(stream);
  update();
}
