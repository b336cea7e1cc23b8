// The backdrop and mesh classes as scripts use them: arguments, what lands in
// the sheet's batch, degenerate inputs, and keeping sheets and sprites alive.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Headless.h"
#include "LuaChunk.h"
#include "ScriptGlobal.h"
#include "render/OrvSpace.h"
#include "render/OrvStarField.h"
#include "render/TorusObject.h"
#include "render/TrailObject.h"
#include "render/TriangleObjectGroup.h"
#include "render/tavoSprite.h"
#include "render/tavoSpriteSheet.h"
#include "script/MainThread.h"
#include "script/ScriptBinding.h"

using tavotest::CaptureFd;

namespace {

// Gives a sheet a 256 x 256 texture without GL.
int fakeTexture(lua_State* L) {
  // check raises a script error unless argument 1 is a tavoSpriteSheet.
  tavoSpriteSheet* s = ScriptBinding<tavoSpriteSheet>::check(L, 1);
  // Both the logical and the texture size are set to 256, and the data is marked allocated before
  // attachTexture runs. No GL texture is ever created.
  ofTextureData& d = s->getTexture().getTextureData();
  d.width = d.tex_w = 256;
  d.height = d.tex_h = 256;
  d.bAllocated = true;
  s->attachTexture();
  return 0;
}

// newSheet defaults to 2 layers of 64. newSprite sets the texture rectangle to the sprite's own
// size at (tx, ty), which defaults to the origin.
const char* kHelpers = R"(
  function newSheet(layers, perLayer)
    local s = tavoSpriteSheet(layers or 2, perLayer or 64, 0, 1)
    fakeTexture(s)
    return s
  end
  function newSprite(w, h, tx, ty)
    local p = tavoSprite()
    p:setWidth(w) p:setHeight(h) p:setTexWidth(w) p:setTexHeight(h)
    p:setTexX(tx or 0) p:setTexY(ty or 0)
    return p
  end
)";

class MeshScript : public ::testing::Test {
 protected:
  // Only the classes these tests use are registered, plus fakeTexture. The Lua helpers are then
  // loaded into every new state.
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    rememberMainThread(L);
    ScriptBinding<tavoSprite>::Register(L);
    ScriptBinding<tavoSpriteSheet>::Register(L);
    ScriptBinding<OrvSpace>::Register(L);
    ScriptBinding<OrvStarField>::Register(L);
    ScriptBinding<TorusObject>::Register(L);
    ScriptBinding<TriangleObjectGroup>::Register(L);
    ScriptBinding<TrailObject>::Register(L);
    lua_register(L, "fakeTexture", fakeTexture);
    ASSERT_EQ(run(kHelpers), "");
  }
  void TearDown() override {
    // The capture swallows the release lines printed while the state closes.
    CaptureFd quiet(1);
    lua_close(L);
  }

  // Runs a chunk (named "t"); "" or the error text. Standard output goes to out.
  std::string run(const std::string& code) {
    // Each run replaces out with what that one chunk printed. The default chunk name "t" is why
    // errors start with "t:1: ".
    CaptureFd capture(1);
    const std::string err = tavotest::runChunk(L, code);
    out = capture.text();
    return err;
  }
  double number(const std::string& expr) { return tavotest::chunkNumber(L, expr); }
  template <typename T>
  T* object(const char* global) {
    return tavotest::scriptGlobal<T>(L, global);
  }
  // Reads the batch of the sheet held in a global, by default "sheet".
  const SpriteBatch& batch(const char* sheet = "sheet") { return object<tavoSpriteSheet>(sheet)->getBatch(); }
  void collect() {
    // The output of collection also replaces out, so release lines can be counted afterwards.
    CaptureFd capture(1);
    for (int i = 0; i < 3; ++i) lua_gc(L, LUA_GCCOLLECT, 0);
    out = capture.text();
  }
  static int deletedSheets(const std::string& text) {
    int n = 0;
    // Each search restarts one character past the previous match, so every occurrence is counted
    // once.
    for (std::size_t at = text.find("deleted sprite sheet ("); at != std::string::npos;
         at = text.find("deleted sprite sheet (", at + 1))
      ++n;
    return n;
  }

  lua_State* L = nullptr;
  std::string out;
};

// The address space capped a little above what the process uses while
// alive, so a large allocation fails here whatever the machine's memory.
class AddressSpaceCap {
 public:
  AddressSpaceCap() {
    long pages = 0;
    // The first field of /proc/self/statm is the process's total size in pages. If it cannot be
    // read, pages stays 0 and the cap is not applied.
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    getrlimit(RLIMIT_AS, &old_);
    rlimit capped = old_;
    // The new soft limit is the current size plus 512 MiB (512 << 20 bytes). The hard limit is
    // left as it was.
    capped.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(512) << 20);
    // ok() is true only when the size was read and the limit was set. The destructor restores the
    // previous limit either way.
    ok_ = pages > 0 && setrlimit(RLIMIT_AS, &capped) == 0;
  }
  ~AddressSpaceCap() { setrlimit(RLIMIT_AS, &old_); }
  bool ok() const { return ok_; }

 private:
  rlimit old_{};
  bool ok_ = false;
};

}  // namespace

// (Their member tables are checked in registry_test.)
TEST_F(MeshScript, BoxesPrintWithTheirClassNames) {
  ASSERT_EQ(run("sheet = newSheet() p = newSprite(4, 4)"), "");
  for (const char* make : {"OrvSpace(sheet)", "OrvStarField(sheet, 3)", "TorusObject(p)", "TriangleObjectGroup(p)",
                           "TrailObject(p, sheet, 4)"}) {
    // The expected class name is the text before '('.
    const std::string name = std::string(make).substr(0, std::string(make).find('('));
    ASSERT_EQ(run(std::string("result = tostring(") + make + ")"), "") << make;
    lua_getglobal(L, "result");
    // rfind(..., 0) == 0 tests that the printed form starts with the name followed by " (".
    EXPECT_EQ(std::string(lua_tostring(L, -1)).rfind(name + " (", 0), 0u) << make;
    lua_pop(L, 1);
  }
}

TEST_F(MeshScript, ConstructorArgumentsAndCounts) {
  ASSERT_EQ(run("sheet = newSheet() p = newSprite(4, 4)"), "");
  const struct {
    const char* code;
    const char* error;
  } cases[] = {
      {"OrvSpace()", "bad argument #1 to 'OrvSpace' (tavoSpriteSheet expected, got no value)"},
      {"OrvSpace(p)", "bad argument #1 to 'OrvSpace' (tavoSpriteSheet expected, got userdata)"},
      {"OrvStarField(sheet)", "bad argument #2 to 'OrvStarField' (number expected, got no value)"},
      {"TorusObject(sheet)", "bad argument #1 to 'TorusObject' (tavoSprite expected, got userdata)"},
      {"TriangleObjectGroup()", "bad argument #1 to 'TriangleObjectGroup' (tavoSprite expected, got no value)"},
      {"TrailObject(p, p, 4)", "bad argument #2 to 'TrailObject' (tavoSpriteSheet expected, got userdata)"},
      {"TrailObject(p, sheet)", "bad argument #3 to 'TrailObject' (number expected, got no value)"},
      {"TrailObject(p, sheet, 0.9)", "bad argument #3 to 'TrailObject' (point count must be at least 1)"},
      {"TrailObject(p, sheet, -4)", "bad argument #3 to 'TrailObject' (point count must be at least 1)"},
      {"TrailObject(p, sheet, 2^30 + 1)", "cannot allocate 1073741825 trail points"},
      {"TrailObject(p, sheet, 1e300)", "cannot allocate 2147483647 trail points"},
  };
  // Each message must match exactly. A count below 1 after truncation (0.9 gives 0) is rejected.
  // 2^30 + 1 passes that check but cannot be allocated, and 1e300 is reported as 2147483647.
  for (const auto& c : cases) EXPECT_EQ(run(std::string("local x = ") + c.code), std::string("t:1: ") + c.error);
  EXPECT_EQ(out, "");  // nothing half-made was collected ("about to delete")

  // Negative and zero star counts are accepted. Adding, filling and drawing on such fields puts
  // nothing into layer 1.
  ASSERT_EQ(run("none = OrvStarField(sheet, -5) zero = OrvStarField(sheet, 0) "
                "for _, f in ipairs({none, zero}) do f:addStarSprite(p) f:fillStarField() f:draw(0, 0) f:draw(9, 0) end"),
            "");
  EXPECT_EQ(object<OrvStarField>("none")->field->getStarCount(), 0);
  EXPECT_EQ(batch().getVertexCount(1), 0);

  // A torus keeps its old resolution when the new one cannot be had.
  ASSERT_EQ(run("torus = TorusObject(p) torus:setSheet(sheet)"), "");
  // 2^31 is reported as 2147483647, and the torus keeps its earlier resolution.
  EXPECT_EQ(run("torus:setResolution(2^31)"), "t:1: cannot allocate a torus of resolution 2147483647");
  ASSERT_EQ(run("torus:draw()"), "");
  // 44 vertices on layer 0 is what the untouched resolution draws. The memory test below expects
  // the same count after its failed setResolution.
  EXPECT_EQ(batch().getVertexCount(0), 44);
}

// Sizes within the limits that the memory cannot hold: a script error, and
// the object stays as it was.
TEST_F(MeshScript, CountsThatCannotBeAllocatedRaise) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Skipped under the sanitizers, which end the process instead of failing an allocation.
  GTEST_SKIP() << "the sanitizers' allocators end the process instead of failing an allocation";
#endif
  ASSERT_EQ(run("sheet = newSheet() p = newSprite(4, 4) torus = TorusObject(p) torus:setSheet(sheet) "
                "grid = TriangleObjectGroup(p) grids = 0"),
            "");
  // The errors are collected while the cap is active and checked only after it is lifted, so the
  // assertions and the later draws run under the normal limit.
  std::string errors[4];
  {
    AddressSpaceCap cap;
    ASSERT_TRUE(cap.ok());
    errors[0] = run("local x = OrvStarField(sheet, 2^31 - 1)");
    errors[1] = run("local x = TrailObject(p, sheet, 2^29)");
    errors[2] = run("torus:setResolution(2^29)");
    // Each buildGrid(1, 1) adds 384 triangles until an allocation fails. grids counts the calls
    // that succeeded.
    errors[3] = run("while true do grid:buildGrid(1, 1) grids = grids + 1 end");
  }
  EXPECT_EQ(errors[0], "t:1: cannot allocate 2147483647 stars");
  EXPECT_EQ(errors[1], "t:1: cannot allocate 536870912 trail points");
  EXPECT_EQ(errors[2], "t:1: cannot allocate a torus of resolution 536870912");
  EXPECT_EQ(errors[3], "t:1: cannot allocate 384 more triangles");
  ASSERT_EQ(run("torus:draw()"), "");
  EXPECT_EQ(batch().getVertexCount(0), 44);
  // The grid that could not grow keeps the triangles of the calls before,
  // and draws them without allocating.
  lua_getglobal(L, "grids");
  const std::size_t grids = std::size_t(lua_tointeger(L, -1));
  lua_pop(L, 1);
  TriangleGrid& grid = object<TriangleObjectGroup>("grid")->grid;
  EXPECT_GT(grids, 0u);
  // Each successful call kept 384 triangles, and the failed call added none.
  ASSERT_EQ(grid.getTriangles().size(), grids * 384);
  EXPECT_EQ(grid.getTriangles().back().size, 1.f);
  // getMesh returns a const reference. The cast lets the test read the vertex storage's address
  // before stepping and rebuilding.
  ofMesh& mesh = const_cast<ofMesh&>(grid.getMesh());
  const void* room = mesh.getVertices().data();
  grid.step(1);
  grid.build(*object<tavoSprite>("p"));
  EXPECT_EQ(mesh.getNumVertices(), grids * 384 * 5);
  // build writes 5 vertices per triangle into the storage that was already there. The unchanged
  // data pointer shows nothing was reallocated.
  EXPECT_EQ(mesh.getVertices().data(), room);
}

TEST_F(MeshScript, SpaceStripFromScripts) {
  ASSERT_EQ(run("sheet = newSheet() tile = newSprite(100, 100) space = OrvSpace(sheet)"), "");
  OrvSpace* space = object<OrvSpace>("space");
  EXPECT_EQ(space->strip.tileWidth, 100.f);  // a 768-high screen
  CaptureFd err(2);
  // With no sprite set, draw adds nothing to layer 1 and prints nothing to standard error, which
  // is checked at the end.
  ASSERT_EQ(run("space:draw(0, 0)"), "");  // no sprite yet: nothing
  EXPECT_EQ(batch().getVertexCount(1), 0);

  EXPECT_EQ(run("space:setSpaceSprite(sheet)"),
            "t:1: bad argument #1 to 'setSpaceSprite' (tavoSprite expected, got userdata)");
  ASSERT_EQ(run("space:setSpaceSprite(tile)"), "");
  // With a 100-high tile, fitScale is 768 / 100 = 7.68 and tileWidth is 100 * 7.68 = 768.
  EXPECT_EQ(space->strip.fitScale, 7.68f);
  EXPECT_EQ(space->strip.tileWidth, 768.f);
  ASSERT_EQ(run("space:setGridSize(100) space:draw(50, 0)"), "");
  // Thirteen tiles of six vertices each. Consecutive tiles start 100 apart after setGridSize(100):
  // -139 and then -39.
  ASSERT_EQ(batch().getVertexCount(1), 13 * 6);
  EXPECT_EQ(batch().getLayerVertices(1)[0].x, -139);
  EXPECT_EQ(batch().getLayerVertices(1)[6].x, -39);
  // y and speedY change nothing in the picture.
  ASSERT_EQ(run("space:setSpeed(0.8, 5) space:draw(50, 300)"), "");
  // The batch keeps every draw, so the second draw's 78 vertices follow the first's. The memcmp
  // compares the two draws.
  EXPECT_EQ(std::memcmp(batch().getLayerVertices(1), batch().getLayerVertices(1) + 78, 78 * sizeof(SpriteVertex)), 0);

  // With one argument, setSpeed sets both speeds to it.
  ASSERT_EQ(run("space:setSpeed(2)"), "");
  EXPECT_EQ(space->strip.speedX, 2.f);
  EXPECT_EQ(space->strip.speedY, 2.f);
  ASSERT_EQ(run("space:setSpeed(2, 5)"), "");
  EXPECT_EQ(space->strip.speedY, 5.f);
  // setColor with no arguments puts the colour back to opaque white. setColor(300) wraps red to 44
  // and defaults the missing components to 255.
  ASSERT_EQ(run("space:setColor(1, 2, 3, 4) space:setColor()"), "");
  EXPECT_TRUE(space->strip.color.r == 255 && space->strip.color.a == 255);
  ASSERT_EQ(run("space:setColor(300)"), "");
  EXPECT_TRUE(space->strip.color.r == 44 && space->strip.color.g == 255 && space->strip.color.a == 255);
  // setLoopY uses Lua truthiness: nil is false, and 0 counts as true.
  ASSERT_EQ(run("space:setLoopY(nil)"), "");
  EXPECT_FALSE(space->strip.loopY);
  ASSERT_EQ(run("space:setLoopY(0) space:setOffset(3, 4)"), "");
  EXPECT_TRUE(space->strip.loopY);
  EXPECT_EQ(space->strip.offsetY, 4.f);
  EXPECT_EQ(run("space:draw(1)"), "t:1: bad argument #2 to 'draw' (number expected, got no value)");
  EXPECT_EQ(err.text(), "");
}

TEST_F(MeshScript, StarFieldFromScripts) {
  ASSERT_EQ(run("sheet = newSheet() star = newSprite(6, 8) field = OrvStarField(sheet, 5) "
                "field:addStarSprite(star) field:setScale(0.25) field:setRate(1, 2) field:setScreens(2) "
                "field:setScreens(2) field:setPosition(10, 20) field:setRot(5)"),
            "");
  StarField& f = *object<OrvStarField>("field")->field;
  // setScale with one value sets both the minimum and the maximum.
  EXPECT_EQ(f.scaleMin, 0.25f);
  EXPECT_EQ(f.scaleMax, 0.25f);
  EXPECT_EQ(f.rateMax, 2.f);
  EXPECT_EQ(f.getSpanWidth(), 4096.f);
  EXPECT_EQ(f.yMax, 20.f);
  EXPECT_EQ(f.rotationMax, 5.f);
  ASSERT_EQ(run("field:fillStarField() field:draw(100, 0)"), "");
  // The field width is the diagonal of the largest star sprite, 6 by 8 giving 10, times the 0.25
  // scale.
  EXPECT_EQ(f.getFieldWidth(), 2.5f);  // diagonal 10 x 0.25
  // All 5 stars are drawn, six vertices each, into layer 1.
  EXPECT_EQ(batch().getVertexCount(1), 5 * 6);
  // setPosition(10, 20) bounds the stars' y to 10..20.
  for (const OrvStar& s : f.getStars()) {
    EXPECT_GE(s.y, 10.f);
    EXPECT_LE(s.y, 20.f);
  }
  EXPECT_EQ(run("field:addStarSprite(sheet)"), "t:1: bad argument #1 to 'addStarSprite' (tavoSprite expected, got userdata)");
}

TEST_F(MeshScript, TrailFromScripts) {
  ASSERT_EQ(run("sheet = newSheet() p = newSprite(4, 4) trail = TrailObject(p, sheet, 4) "
                "for i = 0, 3 do trail:addPoint(i * 10, 0, 2) end"),
            "");
  // Four points give 6 vertices on layer 0. The draw offsets are truncated to 2 and -2 before use.
  ASSERT_EQ(run("trail:draw(2.9, -2.9)"), "");
  ASSERT_EQ(batch().getVertexCount(0), 6);
  EXPECT_EQ(batch().getLayerVertices(0)[0].x, 18);  // 20 - 2
  EXPECT_EQ(batch().getLayerVertices(0)[0].y, 0);   // -2 + 2
  // modWidth gives back nothing and multiplies each point's width, so 2 becomes 1.
  EXPECT_EQ(number("select('#', trail:modWidth(0.5))"), 0);
  EXPECT_EQ(object<TrailObject>("trail")->ribbon->getPoints()[0].width, 1.f);

  // setColor without alpha gives 255, and an alpha of 300 wraps to 44.
  ASSERT_EQ(run("trail:setColor(1, 2, 3, 4) trail:setColor(10, 20, 30)"), "");
  EXPECT_EQ(object<TrailObject>("trail")->ribbon->color.a, 255);
  ASSERT_EQ(run("trail:setColor(10, 20, 30, 300)"), "");
  EXPECT_EQ(object<TrailObject>("trail")->ribbon->color.a, 44);
  EXPECT_EQ(run("trail:setColor(10, 20)"), "t:1: bad argument #3 to 'setColor' (number expected, got no value)");

  // The sprite is still usable. Dropping the trail then prints "about to delete" once when it is
  // collected.
  ASSERT_EQ(run("p:getWidth() trail = nil"), "");
  collect();
  EXPECT_EQ(out, "about to delete\n");
}

TEST_F(MeshScript, TorusAndGridDrawNothingWithoutASheet) {
  ASSERT_EQ(run("sheet = newSheet() p = newSprite(4, 4) torus = TorusObject(p) grid = TriangleObjectGroup(p) "
                "grid:buildGrid(10, 2) grid:addParticle(3, 0, 0, 1, 1, 1, 1)"),
            "");
  CaptureFd err(2);
  // Without a sheet, both draws add nothing and raise no error, and the grid does not step its
  // particles.
  ASSERT_EQ(run("torus:draw() grid:draw(1)"), "");
  EXPECT_EQ(object<TriangleObjectGroup>("grid")->grid.getParticle(1).life, 3);  // did not move either
  EXPECT_EQ(run("grid:draw()"), "t:1: bad argument #1 to 'draw' (number expected, got no value)");
  EXPECT_EQ(run("torus:setColor(255, 0, 0)"), "t:1: bad argument #4 to 'setColor' (number expected, got no value)");
  EXPECT_EQ(run("grid:addParticle(1, 2, 3, 4, 5, 6)"),
            "t:1: bad argument #7 to 'addParticle' (number expected, got no value)");

  // A resolution of 0 or below draws nothing into layer 0.
  ASSERT_EQ(run("torus:setSheet(sheet) torus:setColor(255, 0, 0, 128) torus:setResolution(0) torus:draw() "
                "torus:setResolution(-7) torus:draw()"),
            "");
  EXPECT_EQ(batch().getVertexCount(0), 0);
  // Resolution 4 over a 0..90 arc gives 12 vertices on layer 0, each carrying the colour set
  // before.
  ASSERT_EQ(run("torus:setResolution(4) torus:setArc(0, 90) torus:draw()"), "");
  ASSERT_EQ(batch().getVertexCount(0), 12);
  const SpriteVertex& v = batch().getLayerVertices(0)[5];
  EXPECT_TRUE(v.r == 255 && v.g == 0 && v.b == 0 && v.a == 128);

  ASSERT_EQ(run("grid:setSheet(newSheet(1, 400)) grid:translate(10, 0, 0) grid:scale(2, 2, 1) grid:rotate(0, 0, 0, 1) "
                "grid:draw(1)"),
            "");
  // The grid draws 1920 vertices into its own one-layer sheet of 400. draw(1) steps the particle,
  // lowering its life from 3 to 2.
  EXPECT_EQ(object<TriangleObjectGroup>("grid")->sheet->getBatch().getVertexCount(0), 1920);
  EXPECT_EQ(object<TriangleObjectGroup>("grid")->grid.getParticle(1).life, 2);
  EXPECT_EQ(err.text(), "");
}

// The script lets go of every sheet and sprite while the objects still draw
// with them; they stay alive until the object lets go.
TEST_F(MeshScript, ObjectsKeepTheirSheetsAndSpritesAlive) {
  const struct {
    const char* make;
    const char* draw;
    int layer;
  } cases[] = {
      {"obj = OrvSpace(newSheet()) obj:setSpaceSprite(newSprite(100, 100))", "obj:draw(0, 0)", 1},
      {"obj = OrvStarField(newSheet(), 3) obj:addStarSprite(newSprite(5, 5)) obj:addStarSprite(newSprite(6, 6)) "
       "obj:fillStarField()",
       "obj:draw(0, 0)", 1},
      {"obj = TorusObject(newSprite(4, 4)) obj:setSheet(newSheet())", "obj:draw()", 0},
      {"obj = TriangleObjectGroup(newSprite(4, 4)) obj:setSheet(newSheet(1, 400)) obj:buildGrid(10, 2)",
       "obj:draw(1)", 0},
      {"obj = TrailObject(newSprite(4, 4), newSheet(), 8)", "obj:draw()", 0},
  };
  // For each object, the script keeps no reference to the sheet or sprites. Collecting must free
  // no sheet, drawing must still work, and dropping the object must free exactly one sheet.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.make);
    ASSERT_EQ(run(c.make), "");
    collect();
    EXPECT_EQ(deletedSheets(out), 0);
    ASSERT_EQ(run(c.draw), "");  // reads the sprites through its own pointers
    lua_getglobal(L, "obj");
    lua_pop(L, 1);
    ASSERT_EQ(run("obj = nil"), "");
    collect();
    EXPECT_EQ(deletedSheets(out), 1);
  }

  // What setSheet, setSprite and setSpaceSprite replace is let go.
  ASSERT_EQ(run("keep = newSheet() torus = TorusObject(newSprite(4, 4)) torus:setSheet(newSheet()) "
                "torus:setSheet(keep) torus:setSprite(newSprite(8, 8)) space = OrvSpace(keep) "
                "space:setSpaceSprite(newSprite(1, 1)) space:setSpaceSprite(newSprite(2, 2)) "
                "grid = TriangleObjectGroup(newSprite(1, 1)) grid:setSheet(newSheet()) grid:setSheet(keep)"),
            "");
  collect();
  // Exactly the two replaced sheets are released.
  EXPECT_EQ(deletedSheets(out), 2);
  EXPECT_EQ(object<OrvSpace>("space")->spaceSprite->width, 2.f);
  // The replacement sprites are the ones each object now draws with.
  EXPECT_EQ(object<TorusObject>("torus")->sprite->width, 8.f);
}
