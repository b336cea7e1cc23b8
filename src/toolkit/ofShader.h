#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

#include <string>

class ofTexture;

// A GL program from a vertex and a fragment source. Sources written in the ES
// shading language (no #version line) get "#version 100" put in front.
class ofShader {
 public:
  ofShader() = default;
  ~ofShader();
  ofShader(const ofShader&) = delete;
  ofShader& operator=(const ofShader&) = delete;

  // Loads name.vert and name.frag from the data folder, compiles and links.
  bool load(const std::string& name);
  bool setupShaderFromFile(GLenum type, const std::string& filename);
  bool setupShaderFromSource(GLenum type, const std::string& source);
  bool linkProgram();
  void unload();

  void begin();
  void end();

  void setUniform1f(const char* name, float v);
  // Binds the texture on the given texture unit and points the sampler at that unit.
  void setUniformTexture(const char* name, const ofTexture& tex, int textureUnit);
  void setUniformTexture(const char* name, GLenum target, GLuint textureId, int textureUnit);

  GLint getAttributeLocation(const char* name) const;
  GLint getUniformLocation(const char* name) const;
  GLuint getProgram() const { return program_; }
  bool isLoaded() const { return linked_; }

  // Live GL objects made by all shaders; for lifetime checks.
  static int liveObjects();

 private:
  // Compiles into the slot of its type; a failure names the file, if any.
  bool compile(GLenum type, const std::string& source, const std::string& filename);

  GLuint program_ = 0;
  GLuint vertex_ = 0;
  GLuint fragment_ = 0;
  bool linked_ = false;
};

// The source with "#version 100" in front when it has no #version line.
std::string ofShaderPrepareSource(const std::string& source);
