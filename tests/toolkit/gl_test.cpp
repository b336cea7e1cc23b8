/*
 * Checks the headless GL context that the toolkit tests draw into. The tests cover its version and
 * fixed-function client arrays, and ES-style shaders passed through ofShaderPrepareSource and
 * drawn with generic attributes. They also cover compile failures reported both from source and
 * from a file, and client-array drawing under a top-left ortho. Draws go to a 64 x 64 FrameTarget
 * and are read back through Headless.
 */
#include <gtest/gtest.h>

#include "Headless.h"

using tavotest::Headless;

namespace {

using Target = tavotest::FrameTarget;

// Takes positions in pixels and maps them to clip space with the width and height uniforms. For
// example, x 32 of 64 gives 32/64*2-1 = 0, the middle.
const char* kVert = R"(
attribute vec4 position;
attribute vec4 color;
varying lowp vec4 v_color;
uniform float width;
uniform float height;
void main() {
  v_color = color;
  gl_Position = vec4(position.x / width * 2.0 - 1.0, position.y / height * 2.0 - 1.0, 0.0, 1.0);
}
)";

const char* kFrag = R"(
precision mediump float;
varying lowp vec4 v_color;
void main() { gl_FragColor = v_color; }
)";

}  // namespace

TEST(Gl, ContextIsCompatibility21OrLater) {
  Headless::instance();
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  ASSERT_NE(version, nullptr);
  // The version string begins with the major version, so a first character of '2' or more means
  // 2.0 or later.
  EXPECT_GE(version[0], '2') << version;
  // Fixed-function client arrays exist in this context.
  glEnableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(Gl, EsShaderCompilesAndDrawsIntoFrameBuffer) {
  auto& h = Headless::instance();
  // A source with no #version gets #version 100 at its very start.
  EXPECT_EQ(ofShaderPrepareSource("void main(){}").rfind("#version 100\n", 0), 0u);
  // A source that already has a #version comes back unchanged, even when leading spaces come
  // before it.
  EXPECT_EQ(ofShaderPrepareSource("  #version 120\nvoid main(){}"), "  #version 120\nvoid main(){}");

  // Counted first, to show that the shader frees its GL objects when it goes out of scope.
  int liveBefore = ofShader::liveObjects();
  {
    ofShader shader;
    ASSERT_TRUE(shader.setupShaderFromSource(GL_VERTEX_SHADER, kVert));
    ASSERT_TRUE(shader.setupShaderFromSource(GL_FRAGMENT_SHADER, kFrag));
    ASSERT_TRUE(shader.linkProgram());

    Target target(64, 64);
    shader.begin();
    shader.setUniform1f("width", 64);
    shader.setUniform1f("height", 64);
    // A quad over the left half, red, through generic attributes.
    const float pos[] = {0, 0, 32, 0, 0, 64, 32, 64};
    const unsigned char col[] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    GLint p = shader.getAttributeLocation("position"), c = shader.getAttributeLocation("color");
    ASSERT_GE(p, 0);
    ASSERT_GE(c, 0);
    glEnableVertexAttribArray(GLuint(p));
    glEnableVertexAttribArray(GLuint(c));
    glVertexAttribPointer(GLuint(p), 2, GL_FLOAT, GL_FALSE, 0, pos);
    // Normalized, so colour bytes of 255 reach the shader as 1.0.
    glVertexAttribPointer(GLuint(c), 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, col);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(GLuint(p));
    glDisableVertexAttribArray(GLuint(c));
    shader.end();

    // x 10 lies in the red left half (x below 32); x 50 lies in the right half, which is not
    // drawn.
    auto left = h.pixel(10, 10, 64), right = h.pixel(50, 10, 64);
    EXPECT_EQ(left.r, 255);
    EXPECT_EQ(left.g, 0);
    EXPECT_EQ(right.r, 0);
  }
  // The shader's GL objects are gone with it.
  EXPECT_EQ(ofShader::liveObjects(), liveBefore);
}

TEST(Gl, BrokenShaderReportsFailure) {
  Headless::instance();
  ofShader shader;
  // Linking after a failed compile fails too, and the shader stays unloaded.
  EXPECT_FALSE(shader.setupShaderFromSource(GL_FRAGMENT_SHADER, "void main() { nonsense; }"));
  EXPECT_FALSE(shader.linkProgram());
  EXPECT_FALSE(shader.isLoaded());

  // One read from a file names it.
  tavotest::TempDir data;
  data.write("Broken.frag", "void main() { nonsense; }");
  const std::string saved = ofGetDataPathRoot();
  // The data root points at the temporary folder, so the shader loads by its bare name. The root
  // is restored afterwards.
  ofSetDataPathRoot(data.path());
  tavotest::CaptureFd err(2);
  EXPECT_FALSE(shader.setupShaderFromFile(GL_FRAGMENT_SHADER, "Broken.frag"));
  EXPECT_NE(err.text().find("ofShader: fragment shader \"Broken.frag\" failed to compile: "), std::string::npos);
  ofSetDataPathRoot(saved);
}

TEST(Gl, ClientArrayDrawLandsInFrameBuffer) {
  auto& h = Headless::instance();
  Target target(64, 64);
  glUseProgram(0);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Bottom is 64 and top is 0, so y grows downward and y 0 to 32 below is the top half of the
  // view.
  glOrtho(0, 64, 64, 0, -1, 1);  // top-left origin like the toolkit
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const float pos[] = {0, 0, 64, 0, 0, 32, 64, 32};  // the top half
  const unsigned char col[] = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, pos);
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, col);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  // Read back in GL's bottom-up rows: the top half of an ortho with flipped y
  // is the upper half of the texture.
  auto top = h.pixel(10, 10, 64), bottom = h.pixel(10, 50, 64);
  EXPECT_EQ(top.g, 255);
  EXPECT_EQ(bottom.g, 0);
}
