/*
 * Wraps one GL program built from one vertex and one fragment shader object. compile fills the
 * slot for a shader type, linkProgram attaches both slots to a program created once, and begin,
 * end and the uniform setters act only after a successful link. Every GL object created or deleted
 * here moves a shared counter, which liveObjects reports. Failures are logged, not thrown.
 */
#include "toolkit/ofShader.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <vector>

#include "toolkit/ofLog.h"
#include "toolkit/ofTexture.h"
#include "toolkit/ofUtils.h"

namespace {
std::atomic<int> liveCount{0};

std::string infoLog(GLuint object, bool isProgram) {
  GLint len = 0;
  if (isProgram)
    glGetProgramiv(object, GL_INFO_LOG_LENGTH, &len);
  else
    glGetShaderiv(object, GL_INFO_LOG_LENGTH, &len);
  // A length of 0 or 1 holds at most the terminating zero, so there is no message to fetch.
  if (len <= 1) return {};
  std::vector<char> buf(static_cast<std::size_t>(len));
  if (isProgram)
    glGetProgramInfoLog(object, len, nullptr, buf.data());
  else
    glGetShaderInfoLog(object, len, nullptr, buf.data());
  return std::string(buf.data());
}

bool readText(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}
}  // namespace

std::string ofShaderPrepareSource(const std::string& source) {
  std::size_t i = source.find_first_not_of(" \t\r\n");
  // Leading whitespace is skipped, so a blank line followed by #version leaves the source
  // unchanged.
  if (i != std::string::npos && source.compare(i, 8, "#version") == 0) return source;
  return "#version 100\n" + source;
}

ofShader::~ofShader() { unload(); }

int ofShader::liveObjects() { return liveCount.load(); }

bool ofShader::load(const std::string& name) {
  bool ok = setupShaderFromFile(GL_VERTEX_SHADER, name + ".vert");
  // Both stages are tried even if the first fails, so one load logs every error; the link also
  // runs and reports a missing shader.
  ok = setupShaderFromFile(GL_FRAGMENT_SHADER, name + ".frag") && ok;
  return linkProgram() && ok;
}

bool ofShader::setupShaderFromFile(GLenum type, const std::string& filename) {
  std::string source;
  if (!readText(ofToDataPath(filename), source)) {
    ofLogError("ofShader: could not read shader file \"" + filename + "\"");
    return false;
  }
  return compile(type, source, filename);
}

bool ofShader::setupShaderFromSource(GLenum type, const std::string& source) { return compile(type, source, ""); }

bool ofShader::compile(GLenum type, const std::string& source, const std::string& filename) {
  // Any type other than GL_VERTEX_SHADER goes into the fragment slot. A shader already in the slot
  // is deleted first, so repeated calls do not pile up objects.
  GLuint& slot = type == GL_VERTEX_SHADER ? vertex_ : fragment_;
  if (slot) {
    glDeleteShader(slot);
    --liveCount;
    slot = 0;
  }
  std::string text = ofShaderPrepareSource(source);
  const char* src = text.c_str();
  slot = glCreateShader(type);
  if (!slot) {
    ofLogError("ofShader: glCreateShader failed");
    return false;
  }
  ++liveCount;
  glShaderSource(slot, 1, &src, nullptr);
  glCompileShader(slot);
  GLint status = GL_FALSE;
  glGetShaderiv(slot, GL_COMPILE_STATUS, &status);
  const char* kind = type == GL_VERTEX_SHADER ? "vertex" : "fragment";
  // The log is read even on success, so that warnings can go out at verbose level.
  std::string log = infoLog(slot, false);
  if (status != GL_TRUE) {
    const std::string named = filename.empty() ? "" : " \"" + filename + "\"";
    ofLogError(std::string("ofShader: ") + kind + " shader" + named + " failed to compile: " + log);
    return false;
  }
  if (!log.empty()) ofLogVerbose(std::string("ofShader: ") + kind + " shader: " + log);
  return true;
}

bool ofShader::linkProgram() {
  linked_ = false;
  if (!vertex_ || !fragment_) {
    ofLogError("ofShader: cannot link, a shader is missing");
    return false;
  }
  // The program is created once and reused when relinking. linked_ is already false, so a failed
  // link leaves begin and the setters doing nothing.
  if (!program_) {
    program_ = glCreateProgram();
    ++liveCount;
  }
  glAttachShader(program_, vertex_);
  glAttachShader(program_, fragment_);
  glLinkProgram(program_);
  GLint status = GL_FALSE;
  glGetProgramiv(program_, GL_LINK_STATUS, &status);
  if (status != GL_TRUE) {
    ofLogError("ofShader: program failed to link: " + infoLog(program_, true));
    return false;
  }
  linked_ = true;
  return true;
}

void ofShader::unload() {
  if (program_) {
    glDeleteProgram(program_);
    --liveCount;
  }
  if (vertex_) {
    glDeleteShader(vertex_);
    --liveCount;
  }
  if (fragment_) {
    glDeleteShader(fragment_);
    --liveCount;
  }
  // All handles return to zero, so a second unload, or the destructor after one, deletes nothing
  // twice.
  program_ = vertex_ = fragment_ = 0;
  linked_ = false;
}

void ofShader::begin() {
  if (linked_) glUseProgram(program_);
}

void ofShader::end() {
  if (linked_) glUseProgram(0);
}

GLint ofShader::getAttributeLocation(const char* name) const {
  return program_ ? glGetAttribLocation(program_, name) : -1;
}

// Without a program this returns -1, which GL uniform calls ignore.
GLint ofShader::getUniformLocation(const char* name) const {
  return program_ ? glGetUniformLocation(program_, name) : -1;
}

void ofShader::setUniform1f(const char* name, float v) {
  if (linked_) glUniform1f(getUniformLocation(name), v);
}

void ofShader::setUniformTexture(const char* name, const ofTexture& tex, int textureUnit) {
  setUniformTexture(name, GL_TEXTURE_2D, tex.getTextureId(), textureUnit);
}

void ofShader::setUniformTexture(const char* name, GLenum target, GLuint textureId, int textureUnit) {
  if (!linked_) return;
  glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(textureUnit));
  glBindTexture(target, textureId);
  glUniform1i(getUniformLocation(name), textureUnit);
  // Unit 0 is made active again, so later texture binds elsewhere land on the default unit.
  glActiveTexture(GL_TEXTURE0);
}
