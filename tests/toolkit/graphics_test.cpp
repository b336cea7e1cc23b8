// Immediate drawing in the toolkit layer: window-pixel coordinates, shapes in
// the current colour, blend modes, the matrix stack and drawn images, read back
// from a frame buffer; and the client-array state each draw leaves behind.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <string>

#include "Headless.h"
#include "toolkit/ofMain.h"

using tavotest::glInt;
using tavotest::Headless;
using tavotest::RGBA;

namespace {

using Target = tavotest::FrameTarget;

using tavotest::same;
using tavotest::str;

const RGBA kBlack{0, 0, 0, 255}, kRed{255, 0, 0, 255};

class Graphics : public ::testing::Test {
 protected:
  void SetUp() override {
    Headless::instance();
    glUseProgram(0);
    ofSetupScreen();
    ofSetColor(255, 255, 255);
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  void TearDown() override {
    ofEnableBlendMode(OF_BLENDMODE_DISABLED);
    ofSetColor(255, 255, 255);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
};

}  // namespace

TEST_F(Graphics, RectLandsOnItsWindowPixels) {
  Target target;
  ofSetColor(255, 0, 0);
  ofRect(10, 10, 20, 5);
  EXPECT_PIXEL(10, 10, kRed);
  EXPECT_PIXEL(29, 14, kRed);
  EXPECT_PIXEL(9, 10, kBlack);
  EXPECT_PIXEL(10, 9, kBlack);
  EXPECT_PIXEL(30, 14, kBlack);
  EXPECT_PIXEL(29, 15, kBlack);
}

TEST_F(Graphics, EveryFrameStartsInWindowPixels) {
  auto& h = Headless::instance();
  // Whatever the matrices were, the frame sets them up again.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(0.5f, 0.5f, 0);
  h.frame();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, 1024, 768);
  ofClear(0, 0, 0, 255);
  ofSetColor(0, 0, 255);
  ofRect(10, 10, 1, 1);
  EXPECT_PIXEL(10, 10, (RGBA{0, 0, 255, 255}));
  EXPECT_PIXEL(11, 10, kBlack);
  EXPECT_PIXEL(10, 11, kBlack);
}

TEST_F(Graphics, CircleCoversItsDisc) {
  Target target;
  ofSetColor(0, 255, 0);
  ofCircle(100, 100, 20);
  const RGBA green{0, 255, 0, 255};
  const int inside[][2] = {{100, 100}, {118, 100}, {82, 100}, {100, 118}, {100, 82}, {112, 112}, {88, 88}};
  for (const auto& p : inside) EXPECT_PIXEL(p[0], p[1], green);
  const int outside[][2] = {{121, 100}, {78, 100}, {100, 121}, {100, 78}, {116, 116}, {84, 84}};
  for (const auto& p : outside) EXPECT_PIXEL(p[0], p[1], kBlack);
}

TEST_F(Graphics, ColourKeepsTheLowEightBits) {
  struct Case {
    int r, g, b, a;
    ofColor want;
  };
  const Case cases[] = {
      {10, 20, 30, 255, {10, 20, 30, 255}},
      {300, -1, 0, 128, {44, 255, 0, 128}},
      {256, 511, -256, 0, {0, 255, 0, 0}},
  };
  for (const Case& c : cases) {
    ofSetColor(c.r, c.g, c.b, c.a);
    const ofColor& got = ofGetStyle().color;
    EXPECT_EQ(got.r, c.want.r);
    EXPECT_EQ(got.g, c.want.g);
    EXPECT_EQ(got.b, c.want.b);
    EXPECT_EQ(got.a, c.want.a);
    // GL draws with the same colour.
    GLfloat cur[4];
    glGetFloatv(GL_CURRENT_COLOR, cur);
    EXPECT_NEAR(cur[0] * 255.f, c.want.r, 0.01);
    EXPECT_NEAR(cur[1] * 255.f, c.want.g, 0.01);
    EXPECT_NEAR(cur[3] * 255.f, c.want.a, 0.01);
  }
}

TEST_F(Graphics, BlendModesSetTheirFactorsAndEquation) {
  struct Case {
    ofBlendMode mode;
    bool on;
    GLint src, dst, equation;
  };
  const Case cases[] = {
      {OF_BLENDMODE_ALPHA, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD},
      {OF_BLENDMODE_ADD, true, GL_SRC_ALPHA, GL_ONE, GL_FUNC_ADD},
      {OF_BLENDMODE_SUBTRACT, true, GL_SRC_ALPHA, GL_ONE, GL_FUNC_REVERSE_SUBTRACT},
      {OF_BLENDMODE_MULTIPLY, true, GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD},
      {OF_BLENDMODE_SCREEN, true, GL_ONE_MINUS_DST_COLOR, GL_ONE, GL_FUNC_ADD},
      // Off again, and the subtract equation does not outlive its mode.
      {OF_BLENDMODE_SUBTRACT, true, GL_SRC_ALPHA, GL_ONE, GL_FUNC_REVERSE_SUBTRACT},
      {OF_BLENDMODE_DISABLED, false, GL_SRC_ALPHA, GL_ONE, GL_FUNC_ADD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    ofEnableBlendMode(c.mode);
    EXPECT_EQ(ofGetStyle().blendingMode, c.mode);
    EXPECT_EQ(glIsEnabled(GL_BLEND), c.on ? GL_TRUE : GL_FALSE);
    EXPECT_EQ(glInt(GL_BLEND_SRC_RGB), c.src);
    EXPECT_EQ(glInt(GL_BLEND_DST_RGB), c.dst);
    EXPECT_EQ(glInt(GL_BLEND_EQUATION_RGB), c.equation);
  }
  // A number that is no mode changes nothing.
  ofEnableBlendMode(OF_BLENDMODE_ADD);
  ofEnableBlendMode(static_cast<ofBlendMode>(9));
  EXPECT_EQ(ofGetStyle().blendingMode, OF_BLENDMODE_ADD);
  EXPECT_EQ(glInt(GL_BLEND_DST_RGB), GL_ONE);
}

TEST_F(Graphics, AddAndSubtractOnPixels) {
  Target target;
  ofClear(100, 100, 100, 255);
  ofEnableBlendMode(OF_BLENDMODE_ADD);
  ofSetColor(50, 0, 0);
  ofRect(0, 0, 10, 10);
  ofEnableBlendMode(OF_BLENDMODE_SUBTRACT);
  ofSetColor(0, 50, 0);
  ofRect(20, 0, 10, 10);
  EXPECT_PIXEL(5, 5, (RGBA{150, 100, 100, 255}));
  EXPECT_PIXEL(25, 5, (RGBA{100, 50, 100, 0}));  // alpha too: 255 - 255
}

TEST_F(Graphics, MatrixStackMovesShapes) {
  Target target;
  ofSetColor(255, 0, 0);
  ofPushMatrix();
  ofTranslate(100, 50);
  ofScale(2, 3);
  ofRect(0, 0, 5, 5);  // 100..110 x 50..65
  ofPopMatrix();
  EXPECT_PIXEL(100, 50, kRed);
  EXPECT_PIXEL(109, 64, kRed);
  EXPECT_PIXEL(110, 50, kBlack);
  EXPECT_PIXEL(100, 65, kBlack);

  ofPushMatrix();
  ofTranslate(300, 300);
  ofRotate(90, 0, 0, 1);  // x now points down the screen
  ofRect(0, 0, 20, 4);    // 296..300 x 300..320
  ofPopMatrix();
  EXPECT_PIXEL(298, 310, kRed);
  EXPECT_PIXEL(310, 302, kBlack);

  // Back at the screen's own matrix after the pops.
  ofSetColor(0, 0, 255);
  ofRect(0, 0, 1, 1);
  EXPECT_PIXEL(0, 0, (RGBA{0, 0, 255, 255}));
}

TEST_F(Graphics, ClientArraysAreLeftAsFoundAndGenericArraysDoNotStandIn) {
  Target target;
  // As the renderer leaves them: generic arrays 0..2 enabled, pointing at data
  // that must not be drawn; and a colour array someone left switched on.
  const GLfloat decoy[] = {500, 500, 600, 500, 600, 600, 500, 600};
  const GLubyte blue[] = {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255};
  for (GLuint i = 0; i < 3; ++i) {
    glEnableVertexAttribArray(i);
    glVertexAttribPointer(i, 2, GL_FLOAT, GL_FALSE, 0, decoy);
  }
  glEnableClientState(GL_COLOR_ARRAY);
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, blue);

  ofSetColor(255, 0, 0);
  ofRect(10, 10, 10, 10);
  ofCircle(50, 50, 5);
  EXPECT_PIXEL(15, 15, kRed);
  EXPECT_PIXEL(50, 50, kRed);
  EXPECT_PIXEL(550, 550, kBlack);

  for (GLuint i = 0; i < 3; ++i) {
    GLint on = 0;
    glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on);
    EXPECT_EQ(on, GL_TRUE) << i;
    GLvoid* ptr = nullptr;
    glGetVertexAttribPointerv(i, GL_VERTEX_ATTRIB_ARRAY_POINTER, &ptr);
    EXPECT_EQ(ptr, decoy) << i;
  }
  EXPECT_TRUE(glIsEnabled(GL_COLOR_ARRAY));
  GLvoid* colours = nullptr;
  glGetPointerv(GL_COLOR_ARRAY_POINTER, &colours);
  EXPECT_EQ(colours, blue);
  EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));

  for (GLuint i = 0; i < 3; ++i) glDisableVertexAttribArray(i);
  glDisableClientState(GL_COLOR_ARRAY);
}

TEST_F(Graphics, ImageDrawsAtItsSizeAndStretched) {
  Target target;
  ofImage image;
  ASSERT_TRUE(image.loadImage(std::string(TAVO_SOURCE_DIR) + "/tests/data/images/quads.png"));
  EXPECT_EQ(image.getWidth(), 100.f);
  EXPECT_EQ(image.getHeight(), 60.f);
  EXPECT_EQ(image.type, OF_IMAGE_COLOR_ALPHA);

  // Red, green / blue, half-transparent white; blending is off, so the alpha
  // lands in the target as it is.
  image.draw(200, 100);
  EXPECT_PIXEL(202, 102, kRed);
  EXPECT_PIXEL(297, 102, (RGBA{0, 255, 0, 255}));
  EXPECT_PIXEL(202, 157, (RGBA{0, 0, 255, 255}));
  EXPECT_PIXEL(297, 157, (RGBA{255, 255, 255, 128}));
  EXPECT_PIXEL(199, 102, kBlack);
  EXPECT_PIXEL(300, 102, kBlack);
  EXPECT_PIXEL(202, 160, kBlack);

  // Stretched to twice the width, tinted by the current colour.
  ofSetColor(255, 255, 255, 255);
  image.draw(400, 300, 200, 30);
  EXPECT_PIXEL(403, 302, kRed);
  EXPECT_PIXEL(596, 302, (RGBA{0, 255, 0, 255}));
  EXPECT_PIXEL(403, 327, (RGBA{0, 0, 255, 255}));
  EXPECT_PIXEL(600, 302, kBlack);
  EXPECT_PIXEL(403, 330, kBlack);
  ofSetColor(0, 255, 255);
  image.draw(0, 400);
  EXPECT_PIXEL(2, 402, (RGBA{0, 0, 0, 255}));  // red times cyan
  EXPECT_PIXEL(97, 402, (RGBA{0, 255, 0, 255}));

  // Texturing is not left on for shapes that follow; the texture stays bound.
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_EQ(GLuint(glInt(GL_TEXTURE_BINDING_2D)), image.getTextureReference().getTextureId());
}

TEST_F(Graphics, ImageThatCannotLoadIsLeftEmpty) {
  ofImage image;
  image.setImageType(OF_IMAGE_COLOR_ALPHA);
  EXPECT_EQ(image.type, OF_IMAGE_COLOR_ALPHA);
  ASSERT_TRUE(image.loadImage(std::string(TAVO_SOURCE_DIR) + "/tests/data/images/grey.png"));
  EXPECT_EQ(image.type, OF_IMAGE_GRAYSCALE);
  tavotest::CaptureFd err(2);
  ofLogLevel level = ofGetLogLevel();
  ofSetLogLevel(OF_LOG_ERROR);
  EXPECT_FALSE(image.loadImage("/no/such/picture.png"));
  ofSetLogLevel(level);
  EXPECT_NE(err.text().find("Couldn't load image from /no/such/picture.png"), std::string::npos);
  EXPECT_EQ(image.getWidth(), 0.f);
  EXPECT_FALSE(image.getTextureReference().isAllocated());
  image.draw(0, 0);  // nothing to draw, no GL error
}

TEST_F(Graphics, CapturedDrawingIsReplayedOnTheWindowAndTheBindingComesBack) {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  {
    Target target;
    const GLint bound = glInt(GL_FRAMEBUFFER_BINDING);
    glViewport(10, 20, 300, 400);
    {
      ofImmediateCapture callback;
      ofSetupScreen();
      ofSetColor(255, 0, 0);
      ofRect(10, 10, 20, 5);
    }
    EXPECT_TRUE(ofImmediateDrawingPending());
    EXPECT_EQ(glInt(GL_FRAMEBUFFER_BINDING), bound);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 10);
    EXPECT_EQ(viewport[3], 400);
    glViewport(0, 0, 1024, 768);
    EXPECT_PIXEL(15, 12, kBlack);  // recorded, not drawn into the target that was bound

    // Replayed on the window, whatever is bound, in the window's viewport; the binding stays.
    glViewport(10, 20, 300, 400);
    ofReplayImmediateDrawing();
    EXPECT_FALSE(ofImmediateDrawingPending());
    EXPECT_EQ(glInt(GL_FRAMEBUFFER_BINDING), bound);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 10);
    EXPECT_EQ(viewport[3], 400);
    glViewport(0, 0, 1024, 768);
  }
  EXPECT_PIXEL(15, 12, kRed);
  EXPECT_PIXEL(30, 12, kBlack);
}
