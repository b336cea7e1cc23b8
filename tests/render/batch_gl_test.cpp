// A sprite batch drawn through a shader into a frame buffer.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include "GlFixtures.h"
#include "Headless.h"
#include "render/LinearTexture.h"
#include "render/SpriteBatch.h"
#include "render/tavoSprite.h"
#include "toolkit/ofShader.h"

using tavotest::CaptureFd;
using tavotest::Headless;
using tavotest::RGBA;

namespace {

// Screen pixels with y down, as the sprite shaders take them.
const char* kVert = R"(
attribute vec4 position;
attribute vec4 color;
attribute vec2 TexCoordIn;
varying lowp vec4 v_color;
varying mediump vec2 v_tex;
uniform float width;
uniform float height;
void main() {
  v_color = color;
  v_tex = TexCoordIn;
  gl_Position = vec4(position.x / width * 2.0 - 1.0, 1.0 - position.y / height * 2.0, 0.0, 1.0);
}
)";

const char* kFrag = R"(
precision mediump float;
varying lowp vec4 v_color;
varying mediump vec2 v_tex;
uniform sampler2D Texture;
void main() { gl_FragColor = texture2D(Texture, v_tex) * v_color; }
)";

using Target = tavotest::FrameTarget;

void expectColour(RGBA got, RGBA want, const char* where) {
  EXPECT_NEAR(got.r, want.r, 2) << where;
  EXPECT_NEAR(got.g, want.g, 2) << where;
  EXPECT_NEAR(got.b, want.b, 2) << where;
}

}  // namespace

TEST(BatchDraw, SpritesLandAtTheirPixelsLayerByLayer) {
  auto& h = Headless::instance();
  const int texturesBefore = ofTexture::liveObjects(), shadersBefore = ofShader::liveObjects();
  {
    rendertest::Mount folder(rendertest::imagesDir());
    ofShader shader;
    ASSERT_TRUE(shader.setupShaderFromSource(GL_VERTEX_SHADER, kVert));
    ASSERT_TRUE(shader.setupShaderFromSource(GL_FRAGMENT_SHADER, kFrag));
    ASSERT_TRUE(shader.linkProgram());

    // 100 x 60 quadrants in 128 x 64 storage: the cells are 50 x 30.
    LinearTexture tex;
    {
      CaptureFd quiet(1);
      tex.loadTexture("quads.png", GL_RGBA);
    }
    SpriteBatch batch(3, 4, 0, 1);
    batch.setTexture(tex);
    tavoSprite red, green, blue;
    red.texWidth = green.texWidth = blue.texWidth = 50;
    red.texHeight = green.texHeight = blue.texHeight = 30;
    green.texX = 50;  // the top-right cell: only right with the storage size
    blue.texY = 30;
    blue.width = 50;  // the logical frame the mirrored placement uses

    // Added top layer first: layers still draw from 0 up.
    ASSERT_TRUE(batch.addTile(green, 0, 0, 2, 0, 255, 255, 255, 255));
    ASSERT_TRUE(batch.addTile(red, 20, 10, 0, 0, 255, 255, 255, 255));
    // Mirrored in u: the blue cell, tinted half green.
    ASSERT_TRUE(batch.addTile(blue, 60, 32, 1, 1, 255, 128, 255, 255));

    const int W = 128, H = 64;
    Target target(W, H);
    shader.begin();
    shader.setUniform1f("width", float(W));
    shader.setUniform1f("height", float(H));
    const char* attributes[] = {"position", "color", "TexCoordIn"};
    for (const char* a : attributes) glEnableVertexAttribArray(GLuint(shader.getAttributeLocation(a)));
    batch.drawLayers(shader);
    for (const char* a : attributes) glDisableVertexAttribArray(GLuint(shader.getAttributeLocation(a)));
    shader.end();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    expectColour(h.pixel(5, 5, H), {0, 255, 0, 255}, "green alone");
    expectColour(h.pixel(30, 20, H), {0, 255, 0, 255}, "layer 2 over layer 0");
    expectColour(h.pixel(40, 35, H), {255, 0, 0, 255}, "red below the green");
    expectColour(h.pixel(65, 35, H), {0, 0, 255, 255}, "layer 1 over layer 0");
    expectColour(h.pixel(90, 50, H), {0, 0, 255, 255}, "blue cell");
    expectColour(h.pixel(120, 5, H), {0, 0, 0, 255}, "nothing drawn");

    // After emptying, the same vertices draw nothing.
    batch.clear(-1);
    glClear(GL_COLOR_BUFFER_BIT);
    shader.begin();
    batch.drawLayers(shader);
    shader.end();
    expectColour(h.pixel(5, 5, H), {0, 0, 0, 255}, "emptied");
  }
  EXPECT_EQ(ofTexture::liveObjects(), texturesBefore);
  EXPECT_EQ(ofShader::liveObjects(), shadersBefore);
}
