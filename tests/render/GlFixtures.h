#pragma once
// Helpers of the render tests that need GL or the virtual file system.
#include <physfs.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Headless.h"
#include "toolkit/ofTexture.h"

namespace rendertest {

inline std::string dataDir() {
  const char* env = std::getenv("TAVO_TEST_DATA");
  return env ? std::string(env) : std::string(TAVO_SOURCE_DIR) + "/tests/data";
}

inline std::string imagesDir() { return dataDir() + "/images"; }

// A folder or archive in the search path while alive.
class Mount {
 public:
  explicit Mount(const std::string& path, const char* at = "") : path_(path) {
    if (!PHYSFS_isInit()) PHYSFS_init(nullptr);
    ok_ = PHYSFS_mount(path.c_str(), at, 1) != 0;
  }
  ~Mount() {
    if (ok_) PHYSFS_unmount(path_.c_str());
  }
  bool ok() const { return ok_; }

 private:
  std::string path_;
  bool ok_ = false;
};

// Level 0 of a texture as RGBA bytes, rows from texel row 0.
inline std::vector<unsigned char> texels(const ofTexture& tex) {
  const auto& d = tex.getTextureData();
  std::vector<unsigned char> out(std::size_t(d.tex_w) * std::size_t(d.tex_h) * 4);
  glBindTexture(GL_TEXTURE_2D, d.textureID);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return out;
}

inline tavotest::RGBA texel(const std::vector<unsigned char>& t, const ofTexture& tex, int x, int y) {
  const std::size_t i = (std::size_t(y) * std::size_t(tex.getTextureData().tex_w) + std::size_t(x)) * 4;
  return {t[i], t[i + 1], t[i + 2], t[i + 3]};
}

}  // namespace rendertest
