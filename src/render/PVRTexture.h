#pragma once
// The platform's sample loader of PowerVR texture files: reads a file by its
// plain path, checks it, and makes a GL texture of all its levels. The GL here
// has no PVRTC, so each level is decoded to RGBA8 and uploaded as that, a band
// of rows at a time, the file read a level at a time.
#include <GL/gl.h>

#include <cstdint>
#include <memory>
#include <string>

class PVRTexture {
 public:
  // The texture of the file at path, or null when the file is missing, is not
  // a well-formed PVRTC file, or GL fails; then why, when given, says which.
  static std::unique_ptr<PVRTexture> initWithContentsOfFile(const std::string& path, std::string* why = nullptr);
  // Gives back its count on the GL name (the texture name book).
  ~PVRTexture();
  PVRTexture(const PVRTexture&) = delete;
  PVRTexture& operator=(const PVRTexture&) = delete;

  GLuint name() const { return name_; }
  uint32_t width() const { return width_; }  // of the top level, in pixels
  uint32_t height() const { return height_; }
  int levels() const { return levels_; }

 private:
  PVRTexture() = default;
  GLuint name_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  int levels_ = 0;
};
