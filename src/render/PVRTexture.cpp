#include "render/PVRTexture.h"

#include <new>
#include <vector>

#include "render/PvrtcDecoder.h"
#include "toolkit/ofFileUtils.h"
#include "toolkit/ofTexture.h"

std::unique_ptr<PVRTexture> PVRTexture::initWithContentsOfFile(const std::string& path) {
  std::vector<uint8_t> file;
  if (ofReadRegularFile(path, file) != 0) return nullptr;
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  pvr::Texture layout;
  if (pvr::parse(file.data(), file.size(), maxSize, layout) != nullptr) return nullptr;

  std::vector<uint8_t> pixels;
  try {
    pixels.resize(std::size_t(layout.width) * std::size_t(layout.height) * 4);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }

  // Errors left by earlier work are not this load's (GL keeps one per kind).
  for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
  }
  std::unique_ptr<PVRTexture> tex(new PVRTexture);
  glGenTextures(1, &tex->name_);
  ofTexture::retain(tex->name_);
  tex->width_ = uint32_t(layout.width);
  tex->height_ = uint32_t(layout.height);
  tex->levels_ = int(layout.levels.size());

  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, tex->name_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);  // RGBA rows are whole words
  for (std::size_t i = 0; i < layout.levels.size(); ++i) {
    const pvr::Level& level = layout.levels[i];
    pvr::decode(file.data() + level.offset, level.width, level.height, layout.bpp, pixels.data());
    glTexImage2D(GL_TEXTURE_2D, GLint(i), GL_RGBA, level.width, level.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.data());
  }
  const bool mipmapped = layout.levels.size() > 1;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(layout.levels.size()) - 1);
  glBindTexture(GL_TEXTURE_2D, GLuint(bound));
  if (glGetError() != GL_NO_ERROR) return nullptr;  // the destructor gives the name back
  return tex;
}

PVRTexture::~PVRTexture() { ofTexture::release(name_); }
