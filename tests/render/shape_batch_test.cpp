// The shape batch: what its adders store and refuse (read back without GL, as
// scripts call them), and what its draw puts into a frame buffer.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ClientArrays.h"
#include "Headless.h"
#include "LuaTestState.h"
#include "render/ShapeBatch.h"
#include "render/tavoShapeBatch.h"
#include "script/ScriptBinding.h"
#include "toolkit/ofMain.h"

using tavotest::CaptureFd;
using tavotest::RGBA;

namespace {

class ShapeScript : public ::testing::Test {
 protected:
  // Registers the tavoShapeBatch binding in this test's fresh Lua state; without it no script here
  // can call tavoShapeBatch().
  void SetUp() override { ScriptBinding<tavoShapeBatch>::Register(lua.L); }
  void TearDown() override {
    // Stdout is captured because releasing a batch prints a "deleted shape batch (...)" line, as
    // ReleasePrintsTheObjectsAddress shows; dropping sb and collecting here keeps that line out of
    // the test output.
    CaptureFd quiet(1);
    lua.run("sb = nil");
    lua.collect();
  }
  // Runs code; "" or the error. What it writes to standard error goes to *err.
  std::string run(const std::string& code, std::string* err = nullptr) {
    // Standard error is captured separately from the result: refusals print RENDER ERROR lines
    // there and still return normally, so the returned string stays "" while *err holds the line
    // the cases compare exactly.
    CaptureFd capture(2);
    const std::string result = lua.run(code);
    const std::string text = capture.text();
    if (err) *err = text;
    return result;
  }
  // Fetches the global, checks it is a tavoShapeBatch and pops it so the stack stays balanced; the
  // returned reference lives only as long as the script still holds the object.
  ShapeBatch& batch(const char* global = "sb") {
    lua_getglobal(lua.L, global);
    tavoShapeBatch* s = ScriptBinding<tavoShapeBatch>::check(lua.L, -1);
    lua_pop(lua.L, 1);
    return s->getBatch();
  }

  tavotest::LuaTestState lua;
};

struct Vertex {
  float x, y, z;
};
// slotVertices gives three xyz corners per slot, one triangle each, so corner c starts at float c
// * 3; for example, corner 2 reads floats 6 to 8 of its slot.
Vertex vertexAt(const ShapeBatch& b, int layer, int slot, int corner) {
  const float* v = b.slotVertices(layer, slot) + corner * 3;
  return {v[0], v[1], v[2]};
}

}  // namespace

TEST_F(ShapeScript, SizesFromTheConstructor) {
  struct Case {
    const char* args;
    int perLayer, layers;
  };
  // A missing or unusable argument falls back to its own default (1000 per layer, 10 layers).
  // Numbers are truncated (4.9 to 4, 2.5 to 2) and numeric strings convert ('7' to 7).
  const Case cases[] = {
      {"", 1000, 10}, {"4", 4, 10}, {"4.9, 2.5", 4, 2}, {"'7', 3", 7, 3}, {"nil, 3", 1000, 3}, {"{}, 'x'", 1000, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(run(std::string("sb = tavoShapeBatch(") + c.args + ")"), "");
    EXPECT_EQ(batch().getObjectsPerLayer(), c.perLayer);
    EXPECT_EQ(batch().getLayers(), c.layers);
  }
}

TEST_F(ShapeScript, AddersStoreOrRefuseWithTheirLines) {
  struct Case {
    const char* what;
    int slots;
    int used;  // triangles already in the layer (whole rectangles)
    const char* call;
    int layer;  // the layer whose count is checked
    int count;
    const char* line;
  };
  // Slots are triangles: a rect needs 2 and a circle 22. With 4 slots and 2 used, a rect is
  // refused; with 5 and 2 used, it goes in and the count becomes 4. A circle with 10 of 30 slots
  // free fills the layer to 30 and still prints the overrun line. Layers truncate (2.9 to 2),
  // numeric strings convert, and a non-number means 0. Layers -1 and 10 of 10 are refused as
  // bogus.
  const char* rectOver = "RENDER ERROR: Layer 0 over allocated! Max 4 objects per layer! Ran out during rect addition\n";
  const Case cases[] = {
      {"first rect in 4 slots", 4, 0, "addRect(0, 0, 0, 5, 5)", 0, 2, ""},
      {"second rect, two slots free", 4, 2, "addRect(0, 0, 0, 5, 5)", 0, 2, rectOver},
      {"2 slots take no rect", 2, 0, "addRect(0, 0, 0, 5, 5)", 0, 0,
       "RENDER ERROR: Layer 0 over allocated! Max 2 objects per layer! Ran out during rect addition\n"},
      {"rect that leaves one slot", 5, 2, "addRect(0, 0, 0, 5, 5)", 0, 4, ""},
      {"circle cut short", 30, 20, "addCircle(50, 50, 0, 10)", 0, 30,
       "RENDER ERROR: Layer 0 over allocated! Max 30 objects per layer! Ran out during circle addition\n"},
      {"circle that just fits", 22, 0, "addCircle(50, 50, 0, 10)", 0, 22, ""},
      {"layer 2.9 is 2", 10, 0, "addRect(0, 0, 0, 5, 5, 2.9)", 2, 2, ""},
      {"numeric string layer", 10, 0, "addCircle(0, 0, 0, 5, '3')", 3, 10,
       "RENDER ERROR: Layer 3 over allocated! Max 10 objects per layer! Ran out during circle addition\n"},
      {"non-number layer is 0", 10, 0, "addRect(0, 0, 0, 5, 5, 'top')", 0, 2, ""},
      {"layer -1", 10, 0, "addRect(0, 0, 0, 5, 5, -1)", 0, 0, "RENDER ERROR: Bogus layer '-1'! Only 10 layers compiled!\n"},
      {"layer 10 of 10", 10, 0, "addCircle(0, 0, 0, 5, 10)", 0, 0,
       "RENDER ERROR: Bogus layer '10'! Only 10 layers compiled!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // used counts triangles, so used / 2 one-by-one rects prefill layer 0 before the call under
    // test.
    const std::string make = "sb = tavoShapeBatch(" + std::to_string(c.slots) + ", 10) for i = 1, " +
                             std::to_string(c.used / 2) + " do sb:addRect(0, 0, 0, 1, 1) end";
    ASSERT_EQ(run(make), "");
    std::string err;
    ASSERT_EQ(run(std::string("sb:") + c.call, &err), "");
    EXPECT_EQ(err, c.line);
    EXPECT_EQ(batch().getCount(c.layer), c.count);
    int total = 0;
    for (int l = 0; l < 10; ++l) total += batch().getCount(l);
    // The prefill sits in layer 0, so it is already part of c.count when the checked layer is 0
    // and must be added otherwise.
    EXPECT_EQ(total, c.count + (c.layer == 0 ? 0 : c.used)) << "nothing else changed";
  }
}

// A missing or wrong-typed required argument raises Lua's argument error, and the batch stays
// empty.
TEST_F(ShapeScript, RequiredArgumentsRaiseTheArgumentError) {
  ASSERT_EQ(run("sb = tavoShapeBatch(10, 1)"), "");
  EXPECT_NE(run("sb:addRect(0, 0, 0, 5)").find("'addRect' (number expected, got no value)"), std::string::npos);
  EXPECT_NE(run("sb:addCircle(0, 'x', 0, 5)").find("'addCircle' (number expected, got string)"), std::string::npos);
  EXPECT_NE(run("sb:setColor(1, 2)").find("'setColor' (number expected, got no value)"), std::string::npos);
  EXPECT_EQ(batch().getCount(0), 0);
}

// setColor(300, -1, 0) is stored as 44, 255, 0 with alpha 255: each channel keeps its low 8 bits,
// so 300 becomes 44 and -1 becomes 255. 4.9 becomes 4. Each shape takes the colour current when it
// is added, so the final setColor(9, 9, 9) changes nothing already stored.
TEST_F(ShapeScript, ColourIsTakenWhenAShapeIsAdded) {
  ASSERT_EQ(run("sb = tavoShapeBatch(100, 2) sb:setColor(300, -1, 0) sb:addRect(10, 20, 3, 30, 40)"
                " sb:setColor(1, 2, 3, 4.9) sb:addCircle(0, 0, 0, 8, 1) sb:setColor(9, 9, 9)"),
            "");
  const ShapeBatch& b = batch();
  // The rect's two triangles, three RGBA corners each.
  for (int slot = 0; slot < 2; ++slot) {
    const uint8_t* c = b.slotColours(0, slot);
    for (int v = 0; v < 3; ++v)
      EXPECT_EQ(std::vector<int>(c + 4 * v, c + 4 * v + 4), (std::vector<int>{44, 255, 0, 255})) << slot << v;
  }
  // Slot 21 of layer 1 is the circle's last triangle (slots 0 to 21); bytes 8 to 11 are its third
  // corner.
  const uint8_t* c = b.slotColours(1, 21);
  EXPECT_EQ(std::vector<int>(c + 8, c + 12), (std::vector<int>{1, 2, 3, 4}));

  // The two triangles of the rectangle, corner by corner.
  const Vertex want[6] = {{10, 20, 3}, {40, 20, 3}, {10, 60, 3}, {40, 20, 3}, {10, 60, 3}, {40, 60, 3}};
  // The rect at (10, 20, 3) sized 30 by 40 spans x 10 to 40 and y 20 to 60.
  for (int i = 0; i < 6; ++i) {
    const Vertex v = vertexAt(b, 0, i / 3, i % 3);
    EXPECT_EQ(v.x, want[i].x) << i;
    EXPECT_EQ(v.y, want[i].y) << i;
    EXPECT_EQ(v.z, want[i].z) << i;
  }
}

TEST(ShapeBatch, CircleIsAFanOfTwentyTwoTriangles) {
  ShapeBatch b(100, 1);
  // The table sums its single-precision step: entry k is close to k/22 of a turn.
  EXPECT_EQ(b.circleCos(0), 1.f);
  EXPECT_EQ(b.circleSin(0), 0.f);
  for (int k = 1; k < 22; ++k) {
    EXPECT_NEAR(b.circleCos(k), std::cos(2 * M_PI * k / 22), 2e-6) << k;
    EXPECT_NEAR(b.circleSin(k), std::sin(2 * M_PI * k / 22), 2e-6) << k;
  }

  // The fourth argument is the diameter: 10 gives radius 5, so point 0 lies at x 105.
  EXPECT_EQ(b.addCircle(100, 100, 2, 10, 0), 1);
  ASSERT_EQ(b.getCount(0), 22);
  // Triangle i is (point i, point i - 1, centre); point 0 is the rightmost.
  const Vertex first = vertexAt(b, 0, 0, 0), wrap = vertexAt(b, 0, 0, 1), centre = vertexAt(b, 0, 0, 2);
  EXPECT_EQ(first.x, 105.f);
  EXPECT_EQ(first.y, 100.f);
  EXPECT_EQ(first.z, 2.f);
  EXPECT_NEAR(wrap.x, 100 + 5 * std::cos(2 * M_PI * 21 / 22), 1e-4);
  EXPECT_NEAR(wrap.y, 100 + 5 * std::sin(2 * M_PI * 21 / 22), 1e-4);
  EXPECT_EQ(centre.x, 100.f);
  EXPECT_EQ(centre.y, 100.f);
  // Triangle i's second corner repeats triangle i - 1's first, closing the fan without gaps.
  for (int i = 1; i < 22; ++i) {
    const Vertex p = vertexAt(b, 0, i, 1), q = vertexAt(b, 0, i - 1, 0);
    EXPECT_EQ(p.x, q.x) << "triangles share their edge points " << i;
    EXPECT_EQ(p.y, q.y) << i;
  }

  // clear resets the counts to zero.
  b.clear();
  EXPECT_EQ(b.getCount(0), 0);
}

TEST(ShapeBatch, UnusableSizesGiveABatchWithoutLayers) {
  struct Case {
    int perLayer, layers;
    const char* line;
  };
  // Negative sizes are refused, as are sizes whose vertex count (objects × layers × 3) passes
  // INT_MAX: 400000000 × 2 × 3 is 2.4e9, and 715827883 × 3 is 2147483649.
  const Case cases[] = {
      {-5, 10, "RENDER ERROR: Cannot allocate 10 layers of -5 objects!\n"},
      {10, -1, "RENDER ERROR: Cannot allocate -1 layers of 10 objects!\n"},
      {400000000, 2, "RENDER ERROR: Cannot allocate 2 layers of 400000000 objects!\n"},  // 2.4e9 vertices
      {715827883, 1, "RENDER ERROR: Cannot allocate 1 layers of 715827883 objects!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CaptureFd err(2);
    ShapeBatch b(c.perLayer, c.layers);
    EXPECT_EQ(b.addRect(0, 0, 0, 1, 1, 0), 0);
    // A refused size leaves zero layers, so every add is then reported as a bogus layer 0.
    EXPECT_EQ(err.text(), std::string(c.line) + "RENDER ERROR: Bogus layer '0'! Only 0 layers compiled!\n");
    EXPECT_EQ(b.getLayers(), 0);
  }
}

TEST_F(ShapeScript, ReleasePrintsTheObjectsAddress) {
  ASSERT_EQ(run("sb = tavoShapeBatch() s = tostring(sb)"), "");
  lua_getglobal(lua.L, "s");
  const std::string printed = lua_tostring(lua.L, -1);
  lua_pop(lua.L, 1);
  // tostring gives "tavoShapeBatch (" followed by the address and ")".
  EXPECT_EQ(printed.rfind("tavoShapeBatch (", 0), 0u) << printed;
  CaptureFd out(1);
  ASSERT_EQ(run("sb = nil"), "");
  lua.collect();
  // substr(16, size - 17) drops the 16-character prefix and the closing parenthesis, leaving the
  // address that the release line must repeat.
  EXPECT_EQ(out.text(), "deleted shape batch (" + printed.substr(16, printed.size() - 17) + ")\n");
}

// Drawing into a frame buffer of the window's size, in window pixels.
class ShapeDraw : public ShapeScript {
 protected:
  // The headless context must exist before any GL call. Program 0 and ofSetupScreen give
  // fixed-function drawing in window pixels, and the loop drains earlier errors so TearDown's
  // check sees only this test's errors.
  void SetUp() override {
    tavotest::Headless::instance();
    ShapeScript::SetUp();
    glUseProgram(0);
    ofSetupScreen();
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  void TearDown() override {
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    ShapeScript::TearDown();
  }
  RGBA pixel(int x, int y) { return tavotest::Headless::instance().pixel(x, y); }
};

const RGBA kBlack{0, 0, 0, 255}, kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255};

TEST_F(ShapeDraw, LayersInOrderEachShapeInItsOwnColour) {
  tavotest::FrameTarget target;
  // Red in layer 1 goes in before green in layer 0 at the same place; a
  // later colour change recolours nothing.
  ASSERT_EQ(run("sb = tavoShapeBatch(100, 3)"
                " sb:setColor(255, 0, 0) sb:addRect(100, 100, 0, 50, 50, 1)"
                " sb:setColor(0, 255, 0) sb:addRect(100, 100, 0, 80, 80, 0) sb:addCircle(400, 300, 0, 60, 2)"
                " sb:setColor(0, 0, 255) sb:draw()"),
            "");
  // Red in layer 1 is drawn after green in layer 0, so it covers the green rect where the two
  // overlap; beyond 150 only the larger green rect shows.
  EXPECT_TRUE(tavotest::same(pixel(110, 110), kRed)) << tavotest::str(pixel(110, 110));
  EXPECT_TRUE(tavotest::same(pixel(170, 170), kGreen)) << tavotest::str(pixel(170, 170));
  EXPECT_TRUE(tavotest::same(pixel(400, 300), kGreen));
  // Diameter 60 means radius 30: x 428 is 28 px from the centre and inside, x 433 is 33 px away
  // and outside.
  EXPECT_TRUE(tavotest::same(pixel(428, 300), kGreen)) << "inside the radius of 30";
  EXPECT_TRUE(tavotest::same(pixel(433, 300), kBlack)) << "outside it";
  EXPECT_TRUE(tavotest::same(pixel(90, 90), kBlack));

  // Added from now on, the current colour shows.
  ASSERT_EQ(run("sb:addRect(600, 100, 0, 20, 20, 0) sb:draw()"), "");
  EXPECT_TRUE(tavotest::same(pixel(610, 110), kBlue));
}

TEST_F(ShapeDraw, ClearedBatchDrawsNothing) {
  tavotest::FrameTarget target;
  ASSERT_EQ(run("sb = tavoShapeBatch() sb:addRect(10, 10, 0, 50, 50) sb:clear() sb:draw()"), "");
  EXPECT_TRUE(tavotest::same(pixel(30, 30), kBlack));
  // Contents persist from draw to draw until cleared.
  ASSERT_EQ(run("sb:setColor(0, 0, 255) sb:addRect(10, 10, 0, 50, 50) sb:draw()"), "");
  // Clearing the target before redrawing proves the blue comes from the batch's kept contents, not
  // from pixels left by the first draw.
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_EQ(run("sb:draw()"), "");
  EXPECT_TRUE(tavotest::same(pixel(30, 30), kBlue));
}

TEST_F(ShapeDraw, LeavesTheClientArraysAsItFoundThem) {
  tavotest::FrameTarget target;
  ASSERT_EQ(run("sb = tavoShapeBatch(64, 2) sb:setColor(255, 0, 0) sb:addRect(20, 20, 0, 40, 40)"
                " sb:addCircle(200, 200, 0, 40, 1)"),
            "");
  {
    // Generic arrays left on point at a decoy and a colour array at black:
    // neither may be drawn from.
    rendertest::ArraysLeftOn leftOn;
    // The array state is taken after the decoy arrays are switched on, so the check proves draw
    // restores exactly what it found.
    const auto before = rendertest::ArrayState::now();
    ASSERT_EQ(run("sb:draw()"), "");
    rendertest::ArrayState::now().expectEqual(before);
  }
  EXPECT_TRUE(tavotest::same(pixel(30, 30), kRed));
  EXPECT_TRUE(tavotest::same(pixel(200, 200), kRed));
  // Black at the decoy's place shows the draw ignored the stale generic arrays.
  EXPECT_TRUE(tavotest::same(pixel(750, 550), kBlack)) << "the decoy";

  const auto before = rendertest::ArrayState::now();
  ASSERT_EQ(run("sb:draw()"), "");
  rendertest::ArrayState::now().expectEqual(before);
  // With nothing left on beforehand, draw also leaves the vertex and colour arrays disabled.
  EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
  EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
}
