/*
 * Builds a text report on a shader's program by querying GL directly. It adds the info log of each
 * attached shader that did not compile, then the program's log if it did not link, each entry
 * ending in a newline. An empty string means there is no program or nothing failed.
 */
#include "toolkit/ofShaderLog.h"

#include <vector>

#include "toolkit/ofShader.h"

namespace {
std::string shaderLog(GLuint shader) {
  GLint len = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &len);
  if (len <= 1) return {};
  std::vector<char> buf(static_cast<std::size_t>(len));
  glGetShaderInfoLog(shader, len, nullptr, buf.data());
  return buf.data();
}

std::string programLog(GLuint program) {
  GLint len = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &len);
  if (len <= 1) return {};
  std::vector<char> buf(static_cast<std::size_t>(len));
  glGetProgramInfoLog(program, len, nullptr, buf.data());
  return buf.data();
}
}  // namespace

std::string ofShaderGetLog(const ofShader& shader) {
  const GLuint program = shader.getProgram();
  if (!program || !glIsProgram(program)) return {};
  std::string out;
  GLuint attached[8];
  GLsizei count = 0;
  // Reads at most eight attached shaders; count reports how many were filled in.
  glGetAttachedShaders(program, 8, &count, attached);
  for (GLsizei i = 0; i < count; ++i) {
    GLint compiled = GL_FALSE, type = 0;
    glGetShaderiv(attached[i], GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE) continue;
    glGetShaderiv(attached[i], GL_SHADER_TYPE, &type);
    // Any type other than vertex is labelled fragment.
    out += type == GL_VERTEX_SHADER ? "vertex shader: " : "fragment shader: ";
    out += shaderLog(attached[i]);
    if (!out.empty() && out.back() != '\n') out += '\n';
  }
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    out += "program: ";
    out += programLog(program);
    if (!out.empty() && out.back() != '\n') out += '\n';
  }
  return out;
}
