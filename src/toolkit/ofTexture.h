#pragma once
#include <GL/gl.h>

#include "toolkit/ofPixels.h"

// What a texture knows about its GL storage.
class ofTextureData {
 public:
  GLuint textureID = 0;
  int textureTarget = GL_TEXTURE_2D;
  int glTypeInternal = 0;        // internal format
  int glType = 0;                // pixel format of uploads
  int pixelType = GL_UNSIGNED_BYTE;
  float tex_t = 0, tex_u = 0;    // extent of the picture in texture coordinates
  float tex_w = 0, tex_h = 0;    // size of the GL storage (level 0)
  float width = 0, height = 0;   // size of the picture
  bool bFlipTexture = false;
  bool bAllocated = false;
};

// A GL texture owned by this object.
class ofTexture {
 public:
  ofTexture() = default;
  virtual ~ofTexture();
  ofTexture(const ofTexture&) = delete;
  ofTexture& operator=(const ofTexture&) = delete;

  // Storage of w x h texels of the given internal format (GL_RGBA...), no data.
  virtual void allocate(int w, int h, int internalGlDataType);
  virtual void allocate(int w, int h, int internalGlDataType, bool bUseARBExtension);
  // Writes w x h pixels of the given format at texel (0, 0) of level 0 and
  // leaves the texture bound. The data must hold w x h pixels of that format.
  // A texture that immediate drawing still waits to draw from keeps its
  // pixels for that draw: the new ones go to new storage of the same size,
  // format and filters.
  void loadData(const unsigned char* data, int w, int h, int glFormat);
  // Releases the GL texture.
  void clear();
  // GL_LINEAR (what allocate sets) or GL_NEAREST, for shrinking and enlarging.
  void setTextureMinMagFilter(GLint minFilter, GLint magFilter);
  void bind() const;
  void unbind() const;
  bool isAllocated() const { return texData.bAllocated; }
  GLuint getTextureId() const { return texData.textureID; }
  virtual float getWidth() const { return texData.width; }
  virtual float getHeight() const { return texData.height; }
  ofTextureData& getTextureData() { return texData; }
  const ofTextureData& getTextureData() const { return texData; }

  // GL textures made through textures and not yet released; for lifetime checks.
  static int liveObjects();

  // The book of GL names, which several holders can share: retain takes a
  // count (after glGenTextures, or to share a name made elsewhere), release
  // gives one back and deletes the name with the last (after the frame's
  // replay when immediate drawing still draws from it, see
  // ofImmediateDrawing.h). Name 0 is no texture.
  static void retain(GLuint id);
  static void release(GLuint id);

  ofTextureData texData;
};

// Channels per pixel of a GL pixel format; 0 for formats it does not know.
int ofGetNumChannelsFromGLFormat(int glFormat);

// The largest texture side the GL context takes (GL_MAX_TEXTURE_SIZE), asked
// once; 16384 (what Mesa's llvmpipe takes) until a context answers.
int ofGetGLMaxTextureSize();
