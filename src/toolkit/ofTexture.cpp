/*
 * Wraps one GL 2D texture per ofTexture and counts GL names in one process-wide map, so several
 * holders can share a name. retain adds a count; release drops one and deletes the name with the
 * last, or leaves the deletion to immediate drawing while a recorded frame still draws from it.
 * allocate makes empty storage with linear filtering and edge clamping, and loadData uploads into
 * it, moving to fresh storage when the current one is still waited on.
 */
#include "toolkit/ofTexture.h"

#include <unordered_map>

#include "toolkit/ofImmediateDrawing.h"
#include "toolkit/ofLog.h"

namespace {
// GL names and how many textures hold each; GL is used from the main thread only.
std::unordered_map<GLuint, int>& names() {
  static std::unordered_map<GLuint, int> m;
  return m;
}

// The pixel format for the storage-only glTexImage2D in allocate: internal formats that are also
// pixel formats pass through, and any other internal format is uploaded as GL_RGBA.
GLenum uploadFormatFor(int internalFormat) {
  switch (internalFormat) {
    case GL_RGBA:
    case GL_RGB:
    case GL_LUMINANCE:
    case GL_LUMINANCE_ALPHA:
    case GL_ALPHA:
      return GLenum(internalFormat);
    default:
      return GL_RGBA;
  }
}
}  // namespace

int ofGetNumChannelsFromGLFormat(int glFormat) {
  switch (glFormat) {
    case GL_RGBA: return 4;
    case GL_RGB: return 3;
    case GL_LUMINANCE_ALPHA: return 2;
    case GL_LUMINANCE:
    case GL_ALPHA: return 1;
    default: return 0;
  }
}

int ofGetGLMaxTextureSize() {
  static int size = 0;
  // The size is cached only once glGetIntegerv answers above 0, so calls made without a context
  // ask again and get 16384 meanwhile.
  if (size == 0) {
    GLint value = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    if (value > 0) size = value;
  }
  return size > 0 ? size : 16384;
}

ofTexture::~ofTexture() { clear(); }

int ofTexture::liveObjects() { return int(names().size()); }

void ofTexture::retain(GLuint id) {
  if (id) ++names()[id];
}

void ofTexture::release(GLuint id) {
  if (!id) return;
  auto it = names().find(id);
  // A name that was never retained falls through and is deleted. A known name is deleted only when
  // its count reaches zero: after two retains, the first release leaves 1 and returns here.
  if (it != names().end() && --it->second > 0) return;
  if (it != names().end()) names().erase(it);
  // Drawn this frame and not yet replayed: deleted once replayed.
  if (ofImmediateDeferTextureDeletion(id)) return;
  glDeleteTextures(1, &id);
}

void ofTexture::allocate(int w, int h, int internalGlDataType) { allocate(w, h, internalGlDataType, false); }

// The bool is ignored. clear releases any earlier name first, so a reallocation never leaks it;
// the picture starts as large as the storage, with texture coordinates reaching 1.
void ofTexture::allocate(int w, int h, int internalGlDataType, bool) {
  clear();
  texData.tex_w = float(w);
  texData.tex_h = float(h);
  texData.tex_t = texData.tex_u = 1.f;
  texData.textureTarget = GL_TEXTURE_2D;
  texData.glTypeInternal = internalGlDataType;
  texData.glType = int(uploadFormatFor(internalGlDataType));
  texData.pixelType = GL_UNSIGNED_BYTE;
  glGenTextures(1, &texData.textureID);
  retain(texData.textureID);
  glBindTexture(GL_TEXTURE_2D, texData.textureID);
  glTexImage2D(GL_TEXTURE_2D, 0, internalGlDataType, w, h, 0, uploadFormatFor(internalGlDataType), GL_UNSIGNED_BYTE,
               nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  texData.width = float(w);
  texData.height = float(h);
  texData.bFlipTexture = false;
  texData.bAllocated = true;
}

void ofTexture::loadData(const unsigned char* data, int w, int h, int glFormat) {
  if (!texData.bAllocated) {
    allocate(w, h, GL_RGBA);
  } else if (ofImmediateDrawsFrom(texData.textureID)) {
    // The frame's replay draws the old pixels from the old name, deleted after it.
    const GLenum target = GLenum(texData.textureTarget);
    // Filters and wraps are read back from the old name because allocate resets them to linear and
    // clamp; the flip flag is kept for the same reason.
    GLint params[][2] = {{GL_TEXTURE_MIN_FILTER, 0}, {GL_TEXTURE_MAG_FILTER, 0},
                         {GL_TEXTURE_WRAP_S, 0}, {GL_TEXTURE_WRAP_T, 0}};
    glBindTexture(target, texData.textureID);
    for (auto& p : params) glGetTexParameteriv(target, GLenum(p[0]), &p[1]);
    const bool flipped = texData.bFlipTexture;
    // allocate releases the old name, and release defers that deletion while the frame still draws
    // from it.
    allocate(int(texData.tex_w), int(texData.tex_h), texData.glTypeInternal);
    texData.bFlipTexture = flipped;
    glBindTexture(target, texData.textureID);
    for (const auto& p : params) glTexParameteri(target, GLenum(p[0]), p[1]);
  }
  // The picture must fit the storage; a larger one is refused before any size or format field
  // changes.
  if (w < 0 || h < 0 || float(w) > texData.tex_w || float(h) > texData.tex_h) {
    ofLogError("ofTexture: image data too big for the allocated texture, not uploading");
    return;
  }
  texData.width = float(w);
  texData.height = float(h);
  texData.glType = glFormat;
  // These are the texture coordinates of the picture's far corner: a 100 x 50 picture in 128 x 64
  // storage gives tex_t 0.78125 and tex_u 0.78125.
  texData.tex_t = texData.tex_w > 0 ? float(w) / texData.tex_w : 0.f;
  texData.tex_u = texData.tex_h > 0 ? float(h) / texData.tex_h : 0.f;
  glBindTexture(GLenum(texData.textureTarget), texData.textureID);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // rows are tightly packed
  glTexSubImage2D(GLenum(texData.textureTarget), 0, 0, 0, w, h, GLenum(glFormat), GL_UNSIGNED_BYTE, data);
}

void ofTexture::clear() {
  release(texData.textureID);
  texData.textureID = 0;
  texData.bAllocated = false;
}

void ofTexture::setTextureMinMagFilter(GLint minFilter, GLint magFilter) {
  if (!texData.bAllocated) return;
  glBindTexture(GLenum(texData.textureTarget), texData.textureID);
  glTexParameteri(GLenum(texData.textureTarget), GL_TEXTURE_MIN_FILTER, minFilter);
  glTexParameteri(GLenum(texData.textureTarget), GL_TEXTURE_MAG_FILTER, magFilter);
  glBindTexture(GLenum(texData.textureTarget), 0);
}

void ofTexture::bind() const { glBindTexture(GLenum(texData.textureTarget), texData.textureID); }
void ofTexture::unbind() const { glBindTexture(GLenum(texData.textureTarget), 0); }
