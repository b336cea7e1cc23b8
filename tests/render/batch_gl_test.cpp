// A sprite batch drawn through a shader into a frame buffer.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <vector>

#include "GlFixtures.h"
#include "Headless.h"
#include "render/LinearTexture.h"
#include "render/SpriteBatch.h"
#include "render/tavoSprite.h"
#include "toolkit/ofMesh.h"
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

// Each pixel is the texture sample times the interpolated vertex colour, so a vertex tint scales
// the cell's colour channel by channel.
const char* kFrag = R"(
precision mediump float;
varying lowp vec4 v_color;
varying mediump vec2 v_tex;
uniform sampler2D Texture;
void main() { gl_FragColor = texture2D(Texture, v_tex) * v_color; }
)";

using Target = tavotest::FrameTarget;

// Only red, green and blue are compared, each within 2 levels; alpha is left out, so blending
// state cannot fail the check.
void expectColour(RGBA got, RGBA want, const char* where) {
  EXPECT_NEAR(got.r, want.r, 2) << where;
  EXPECT_NEAR(got.g, want.g, 2) << where;
  EXPECT_NEAR(got.b, want.b, 2) << where;
}

}  // namespace

TEST(BatchDraw, SpritesLandAtTheirPixelsLayerByLayer) {
  auto& h = Headless::instance();
  // The counts are taken before the inner block and compared after it closes, so the shader,
  // texture, batch and frame target made inside must all release their GL objects when destroyed.
  const int texturesBefore = ofTexture::liveObjects(), shadersBefore = ofShader::liveObjects();
  {
    // Puts the images folder in the search path so "quads.png" below resolves; it is unmounted
    // when the block ends.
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
    // Three layers, each with room for four sprites; layers are the first argument and per-layer
    // capacity the second.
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
    // Red spans x 20 to 70 and y 10 to 40 on layer 0, green spans 0 to 50 and 0 to 30 on layer 2,
    // and blue spans 60 to 110 and 32 to 62 on layer 1.
    ASSERT_TRUE(batch.addTile(red, 20, 10, 0, 0, 255, 255, 255, 255));
    // Mirrored in u: the blue cell, tinted half green.
    ASSERT_TRUE(batch.addTile(blue, 60, 32, 1, 1, 255, 128, 255, 255));

    // The frame size matches the width and height uniforms, so one position unit is one pixel,
    // with y = 0 at the top of the picture.
    const int W = 128, H = 64;
    Target target(W, H);
    shader.begin();
    shader.setUniform1f("width", float(W));
    shader.setUniform1f("height", float(H));
    const char* attributes[] = {"position", "color", "TexCoordIn"};
    // The test enables the three attribute arrays around the draw and disables them afterwards, so
    // the enabled state does not carry into later GL calls.
    for (const char* a : attributes) glEnableVertexAttribArray(GLuint(shader.getAttributeLocation(a)));
    batch.drawLayers(shader);
    for (const char* a : attributes) glDisableVertexAttribArray(GLuint(shader.getAttributeLocation(a)));
    shader.end();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // (30, 20) is inside both green and red, and (65, 35) is inside both red and blue, so these
    // checks confirm that layer order wins over the order in which tiles were added.
    expectColour(h.pixel(5, 5, H), {0, 255, 0, 255}, "green alone");
    expectColour(h.pixel(30, 20, H), {0, 255, 0, 255}, "layer 2 over layer 0");
    expectColour(h.pixel(40, 35, H), {255, 0, 0, 255}, "red below the green");
    expectColour(h.pixel(65, 35, H), {0, 0, 255, 255}, "layer 1 over layer 0");
    // The tint (255, 128, 255) halves only green, and the blue cell has no green, so the pixel
    // stays pure blue.
    expectColour(h.pixel(90, 50, H), {0, 0, 255, 255}, "blue cell");
    expectColour(h.pixel(120, 5, H), {0, 0, 0, 255}, "nothing drawn");

    // After emptying, the same vertices draw nothing.
    batch.clear(-1);
    // Clearing first means black at (5, 5) can only come from drawing nothing, not from the
    // earlier frame.
    glClear(GL_COLOR_BUFFER_BIT);
    shader.begin();
    batch.drawLayers(shader);
    shader.end();
    expectColour(h.pixel(5, 5, H), {0, 0, 0, 255}, "emptied");
  }
  EXPECT_EQ(ofTexture::liveObjects(), texturesBefore);
  EXPECT_EQ(ofShader::liveObjects(), shadersBefore);
}

namespace {

// How layers were drawn before: each as one triangle strip from its first
// vertex, the degenerate joins included. Kept here as the reference picture.
void drawAsStrips(SpriteBatch& batch, ofShader& shader) {
  // Binds the batch texture to unit 0, then points the three attributes at each layer's vertices
  // with a 20-byte stride, using the offsets of x, r and u.
  shader.setUniformTexture("Texture", *batch.getTexture(), 0);
  const GLuint program = shader.getProgram();
  for (int i = 0; i < batch.getLayerCount(); ++i) {
    if (batch.getVertexCount(i) < 1) continue;
    const SpriteVertex* v = batch.getLayerVertices(i);
    glVertexAttribPointer(GLuint(glGetAttribLocation(program, "position")), 3, GL_SHORT, GL_FALSE, 20, &v->x);
    glVertexAttribPointer(GLuint(glGetAttribLocation(program, "color")), 4, GL_UNSIGNED_BYTE, GL_TRUE, 20, &v->r);
    glVertexAttribPointer(GLuint(glGetAttribLocation(program, "TexCoordIn")), 2, GL_FLOAT, GL_TRUE, 20, &v->u);
    // The count covers every vertex of the layer, so the repeated join vertices become zero-area
    // triangles that colour no pixel.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, batch.getVertexCount(i));
  }
}

// u alternates between u0 and u0 + 40 with the point index, and v switches between 0 and 25 every
// two points; for example, with u0 = 50, point 3 gets (90, 25).
ofMesh stripMesh(const std::vector<ofVec3f>& points, ofFloatColor colour, float u0) {
  ofMesh m;
  for (std::size_t i = 0; i < points.size(); ++i) {
    m.addVertex(points[i]);
    m.addColor(colour);
    m.addTexCoord(ofVec2f(u0 + float(i % 2) * 40.f, float(i / 2 % 2) * 25.f));
  }
  return m;
}

}  // namespace

// The triangle lists draw exactly the pixels the strips drew: quads in
// several layers with flips, rotated and corner tiles, meshes between quads,
// a full layer, half-transparent overlaps blended in order.
TEST(BatchDraw, IndexedTrianglesDrawWhatTheStripsDrew) {
  auto& h = Headless::instance();
  // Nothing here is scoped, so the texture is still alive when the count is checked at the end;
  // shaders are not counted.
  const int texturesBefore = ofTexture::liveObjects();
  rendertest::Mount folder(rendertest::imagesDir());
  ofShader shader;
  ASSERT_TRUE(shader.setupShaderFromSource(GL_VERTEX_SHADER, kVert));
  ASSERT_TRUE(shader.setupShaderFromSource(GL_FRAGMENT_SHADER, kFrag));
  ASSERT_TRUE(shader.linkProgram());
  LinearTexture tex;
  {
    CaptureFd quiet(1);
    tex.loadTexture("quads.png", GL_RGBA);
  }
  tavoSprite cell;
  cell.texWidth = 50, cell.texHeight = 30, cell.width = 50, cell.height = 30;
  tavoSprite square = cell;
  // The square reads a 30 x 30 texel region but keeps the cell's 50 x 30 logical size.
  square.texWidth = square.texHeight = 30;

  using Fill = void (*)(SpriteBatch&, const tavoSprite&, const tavoSprite&);
  struct Scene {
    const char* name;
    int layers, sprites;
    Fill fill;
  };
  const Scene scenes[] = {
      {"quads in layers, every flip", 3, 64,
       [](SpriteBatch& b, const tavoSprite& c, const tavoSprite&) {
         for (int i = 0; i < 40; ++i) {
           tavoSprite s = c;
           // i % 2 picks the column and i / 2 % 2 picks the row: i = 0, 1, 2, 3 give (0, 0), (50,
           // 0), (0, 30), (50, 30).
           s.texX = float(i % 2) * 50.f, s.texY = float(i / 2 % 2) * 30.f;
           // The layers cycle through 0 to 2 and the flips through 0 to 3, and alpha rises from
           // 120 to 237, so overlapping tiles blend and their order shows in the pixels.
           b.addTile(s, float(i * 23 % 400), float(i * 37 % 300), i % 3, i % 4, 255, 200, 255 - i * 5, 120 + i * 3);
         }
       }},
      {"rotated and corner tiles", 2, 64,
       [](SpriteBatch& b, const tavoSprite& c, const tavoSprite& sq) {
         // The integer angle runs from -200 at i = 0 to 651 at i = 23, covering negative angles
         // and angles beyond one turn.
         for (int i = 0; i < 24; ++i)
           b.addCenterRotatedTile(i % 2 ? sq : c, 40.f + float(i * 17 % 360), 60.f + float(i * 29 % 250), i % 2,
                                  1.f, i % 4, 0.8f + float(i % 5) * 0.3f, i * 37 - 200, 255, 255, 255, 170);
         // The corners follow the box helper's order (top-left, top-right, bottom-left,
         // bottom-right) but form a skewed quad rather than a rectangle.
         b.addCornerTile(c, 10, 10, 0, 300, 40, 0, 30, 280, 0, 350, 330, 0, 0, 2, 255, 255, 255, 140);
         // Each corner has its own colour and alpha, so the colour interpolation across both
         // triangles must also match between the two draw methods.
         b.addCornerColorTile(sq, 200, 150, 0, 380, 120, 0, 150, 320, 0, 390, 300, 0, 1, 1, ofColor(255, 0, 0, 200),
                              ofColor(0, 255, 0, 90), ofColor(0, 0, 255, 255), ofColor(255, 255, 255, 30));
       }},
      {"meshes between quads", 2, 64,
       [](SpriteBatch& b, const tavoSprite& cell, const tavoSprite&) {
         tavoSprite c = cell;
         b.addTile(c, 20, 20, 0, 0, 255, 255, 255, 200);
         // A strip with its own doubled ends, then one without and of odd length.
         b.addMesh(stripMesh({{60, 60, 0}, {60, 60, 0}, {200, 50, 0}, {80, 200, 0}, {220, 230, 0}, {220, 230, 0}},
                             ofFloatColor(1, 1, 1, 0.7f), 0));
         b.addTile(c, 250, 40, 0, 1, 255, 255, 255, 160);
         // Five points with no doubled ends, an odd-length strip.
         b.addMesh(stripMesh({{300, 100, 0}, {380, 120, 0}, {310, 200, 0}, {390, 260, 0}, {330, 300, 0}},
                             ofFloatColor(0.5f, 1, 1, 0.8f), 50));
         b.addTile(c, 100, 250, 0, 2, 255, 255, 255, 220);
         b.addTile(c, 150, 150, 1, 3, 255, 128, 128, 128);
       }},
      {"a full layer", 1, 120,
       [](SpriteBatch& b, const tavoSprite& c, const tavoSprite&) {
         // A 12 x 10 grid with a 33-pixel step and 50 x 45 tiles, so neighbours overlap; alpha
         // climbs from 100 to 219, making the blend depend on the order within the layer.
         for (int i = 0; i < 120; ++i)
           b.addCornerTile(c, float(i % 12 * 33), float(i / 12 * 33), 0, float(i % 12 * 33 + 50), float(i / 12 * 33), 0,
                           float(i % 12 * 33), float(i / 12 * 33 + 45), 0, float(i % 12 * 33 + 50),
                           float(i / 12 * 33 + 45), 0, 0, i % 4, 255, 255, 255, 100 + i);
         tavoSprite extra = c;
         // The 121st sprite is refused, so a layer holds exactly its capacity.
         EXPECT_FALSE(b.addTile(extra, 0, 0, 0, 0, 255, 255, 255, 255));  // full
       }},
  };

  const int W = 400, H = 340;
  Target target(W, H);
  shader.begin();
  shader.setUniform1f("width", float(W));
  shader.setUniform1f("height", float(H));
  const char* attributes[] = {"position", "color", "TexCoordIn"};
  for (const char* a : attributes) glEnableVertexAttribArray(GLuint(shader.getAttributeLocation(a)));
  // With source-alpha blending, any difference in triangle order between the two methods changes
  // the pixels.
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    std::vector<uint8_t> pictures[2];
    GLuint indexBuffer = 0;
    {
      SpriteBatch batch(scene.layers, scene.sprites, 0, 1);
      batch.setTexture(tex);
      {
        CaptureFd quiet(2);
        scene.fill(batch, cell, square);
      }
      for (int pass = 0; pass < 2; ++pass) {
        // The clear colour is not black, so drawn pixels can be counted against its red value
        // below.
        glClearColor(0.1f, 0.2f, 0.3f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
        if (pass == 0)
          drawAsStrips(batch, shader);
        else
          batch.drawLayers(shader);
        pictures[pass] = h.readPixels(0, 0, W, H, H);
      }
      // The buffer name is read while the batch is alive, so the check below can confirm it was
      // deleted with the batch.
      indexBuffer = batch.getQuadIndexBuffer();
      batch.detachTexture();  // the texture is the test's: the batch must not clear it
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    std::size_t differing = 0;
    // Every byte is compared with no tolerance: the two pictures must be identical.
    for (std::size_t i = 0; i < pictures[0].size(); ++i) differing += pictures[0][i] != pictures[1][i];
    EXPECT_EQ(differing, 0u);
    std::size_t drawn = 0;
    // The clear red is 0.1 * 255 + 0.5 = 26 after truncation; at least one eighth of the 400 x 340
    // pixels, 17000, must differ from it.
    for (std::size_t i = 0; i < pictures[0].size(); i += 4) drawn += pictures[0][i] != uint8_t(0.1f * 255 + 0.5f);
    EXPECT_GT(drawn, std::size_t(W * H / 8)) << "the scene drew something";
    EXPECT_NE(indexBuffer, 0u);
    EXPECT_FALSE(glIsBuffer(indexBuffer)) << "the batch's index buffer goes with it";
  }
  glDisable(GL_BLEND);
  for (const char* a : attributes) glDisableVertexAttribArray(GLuint(shader.getAttributeLocation(a)));
  shader.end();
  // Restores the default clear colour for later tests.
  glClearColor(0, 0, 0, 0);
  EXPECT_EQ(ofTexture::liveObjects(), texturesBefore + 1);  // the test's texture
}
