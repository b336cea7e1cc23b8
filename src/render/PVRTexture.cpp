#include "render/PVRTexture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "render/PvrtcDecoder.h"
#include "script/ScriptAlloc.h"
#include "toolkit/ofFileUtils.h"
#include "toolkit/ofTexture.h"

namespace {

// Decoded pixels handed to GL at a time: a 16384-wide level goes up in bands
// of 256 rows, so no level is ever whole in memory beside the driver's copy.
constexpr std::size_t kBandBytes = std::size_t(16) << 20;

// Exactly size bytes from offset on; null, or why not.
const char* readAt(int fd, uint8_t* out, std::size_t size, std::size_t offset) {
  const int error = ofReadFileAt(fd, out, size, offset);
  if (error == ofFileEndedEarly) return "the file ended early";  // it shrank after it was checked
  return error ? std::strerror(error) : nullptr;
}

// Puts the caller's texture binding back, however the load ends.
class KeepBinding {
 public:
  KeepBinding() { glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound_); }
  ~KeepBinding() { glBindTexture(GL_TEXTURE_2D, GLuint(bound_)); }
  KeepBinding(const KeepBinding&) = delete;
  KeepBinding& operator=(const KeepBinding&) = delete;

 private:
  GLint bound_ = 0;
};

std::string glFailure(GLenum error, std::size_t level) {
  char text[64];
  std::snprintf(text, sizeof text, "GL error 0x%04x at level %zu", unsigned(error), level);
  return text;
}

}  // namespace

std::unique_ptr<PVRTexture> PVRTexture::initWithContentsOfFile(const std::string& path, std::string* why) {
  const auto fail = [why](std::string reason) -> std::unique_ptr<PVRTexture> {
    if (why) *why = std::move(reason);
    return nullptr;
  };
  int error = 0;
  std::size_t size = 0;
  const ofFileDescriptor fd(ofOpenRegularFile(path, error, &size));
  if (fd.fd < 0) return fail(error == ofNotARegularFile ? "not a regular file" : std::strerror(error));

  // The header says where every level lies; the levels are read one at a time.
  uint8_t header[pvr::kHeaderLength] = {};
  if (const char* e = readAt(fd.fd, header, std::min(size, sizeof header), 0)) return fail(e);
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  pvr::Texture layout;
  if (const char* e = pvr::parse(header, size, maxSize, layout)) return fail(e);

  // Errors left by earlier work are not this load's (GL keeps one per kind).
  for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
  }
  std::unique_ptr<PVRTexture> tex(new PVRTexture);
  glGenTextures(1, &tex->name_);
  ofTexture::retain(tex->name_);
  tex->width_ = uint32_t(layout.width);
  tex->height_ = uint32_t(layout.height);
  tex->levels_ = int(layout.levels.size());

  const KeepBinding keep;
  glBindTexture(GL_TEXTURE_2D, tex->name_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);  // RGBA rows are whole words
  for (std::size_t i = 0; i < layout.levels.size(); ++i) {
    const pvr::Level& level = layout.levels[i];
    std::vector<uint8_t> blocks;
    if (!tryAllocate([&] { blocks.resize(level.size); })) return fail("out of memory");
    if (const char* e = readAt(fd.fd, blocks.data(), level.size, level.offset)) return fail(e);

    // The level's storage first, then its rows a band at a time; each band's
    // pixels are let go once GL has them.
    glTexImage2D(GL_TEXTURE_2D, GLint(i), GL_RGBA, level.width, level.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    if (const GLenum e = glGetError(); e != GL_NO_ERROR) return fail(glFailure(e, i));
    const std::size_t rowBytes = std::size_t(level.width) * 4;
    int band = int(std::min<std::size_t>(std::max<std::size_t>(kBandBytes / rowBytes, 1), std::size_t(level.height)));
    if (band > 4) band &= ~3;  // whole block rows: no block is unpacked twice
    std::vector<uint8_t> pixels;
    if (!tryAllocate([&] { pixels.resize(std::size_t(band) * rowBytes); })) return fail("out of memory");
    for (int y = 0; y < level.height; y += band) {
      const int rows = std::min(band, level.height - y);
      pvr::decodeRows(blocks.data(), level.width, level.height, layout.bpp, y, rows, pixels.data());
      glTexSubImage2D(GL_TEXTURE_2D, GLint(i), 0, y, level.width, rows, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    if (const GLenum e = glGetError(); e != GL_NO_ERROR) return fail(glFailure(e, i));
  }
  const bool mipmapped = layout.levels.size() > 1;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(layout.levels.size()) - 1);
  if (const GLenum e = glGetError(); e != GL_NO_ERROR) return fail(glFailure(e, layout.levels.size() - 1));
  return tex;  // a failure above gives the name back through the destructor
}

PVRTexture::~PVRTexture() { ofTexture::release(name_); }
