// tavoPVRtoSpriteSheet in GL: a PVR file becomes the sheet's texture with
// every level, the sheet and the loader share the GL name (whichever goes last
// frees it), and files that do not load leave the sheet without a texture.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "PvrFiles.h"
#include "RenderScene.h"
#include "ScriptGlobal.h"
#include "Watchdog.h"
#include "render/tavoPVRtoSpriteSheet.h"

using pvrtest::Block;
using pvrtest::opaqueA;
using rendertest::expectRgb;
using tavotest::CaptureFd;

namespace {

// A diagonal of colour over a 256 x 256 picture, so that every level differs.
std::string gradientFile(int size, int mipmaps) {
  std::string data;
  int s = size;
  for (int level = 0; level <= mipmaps; ++level, s = s > 1 ? s / 2 : 1) {
    const int blocks = int(pvr::levelSize(s, s, 4) / 8);
    std::vector<Block> words(static_cast<std::size_t>(blocks));
    for (int i = 0; i < blocks; ++i)
      words[std::size_t(i)] = {0x1B1B1B1Bu * uint32_t(i % 3), opaqueA(uint32_t(i % 32), uint32_t(level), 7) |
                                                                 pvrtest::opaqueB(31, 31, uint32_t(i % 32))};
    data += pvrtest::bytes(words);
  }
  return pvrtest::headerBytes(pvrtest::header(size, size, 4, mipmaps, data.size())) + data;
}

class PvrLoader : public rendertest::RenderScene {
 protected:
  void SetUp() override {
    RenderScene::SetUp();
    ScriptBinding<tavoPVRtoSpriteSheet>::Register(L);
    lua_pushstring(L, (dir.path() + "/").c_str());
    lua_setglobal(L, "dir");
    // Opaque orange where the modulation picks colour A.
    dir.write("orange.pvr", pvrtest::uniformFile(8, 8, 4, 0, Block{0, opaqueA(31, 16, 0)}));
    dir.write("tex256.pvr", gradientFile(256, 8));
  }

  tavoPVRtoSpriteSheet* loader(const char* global) {
    return tavotest::scriptGlobal<tavoPVRtoSpriteSheet>(L, global);
  }

  // Runs a chunk and returns what it printed.
  std::string printed(const char* code) {
    CaptureFd out(1);
    EXPECT_EQ(luaL_dostring(L, code), 0) << lua_tostring(L, -1);
    return out.text();
  }

  tavotest::TempDir dir;
};

GLint texParameter(GLuint name, GLenum which) {
  GLint v = -1;
  glBindTexture(GL_TEXTURE_2D, name);
  glGetTexParameteriv(GL_TEXTURE_2D, which, &v);
  glBindTexture(GL_TEXTURE_2D, 0);
  return v;
}

}  // namespace

TEST_F(PvrLoader, A256By256FileBecomesTheSheetsTextureWithEveryLevel) {
  const int textures = ofTexture::liveObjects();
  ASSERT_EQ(run("s = newSheet(false) p = tavoPVRtoSpriteSheet() p:load(s, dir .. 'tex256.pvr')"), "");
  PVRTexture* tex = loader("p")->texture();
  ASSERT_NE(tex, nullptr);
  const ofTextureData& d = sheet("s")->getTexture().getTextureData();
  EXPECT_NE(d.textureID, 0u);
  EXPECT_EQ(d.textureID, tex->name());
  EXPECT_EQ(d.width, 256.f);
  EXPECT_EQ(d.height, 256.f);
  EXPECT_EQ(d.tex_w, 256.f);  // texture coordinates divide by the PVR size
  EXPECT_EQ(d.tex_h, 256.f);
  EXPECT_EQ(d.tex_t, 1.f);
  EXPECT_EQ(d.tex_u, 1.f);
  EXPECT_TRUE(d.bAllocated);
  EXPECT_EQ(ofTexture::liveObjects(), textures + 1);  // one name, two holders

  EXPECT_EQ(texParameter(d.textureID, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
  EXPECT_EQ(texParameter(d.textureID, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
  EXPECT_EQ(texParameter(d.textureID, GL_TEXTURE_MAX_LEVEL), 8);

  // Every level holds what the decoder makes of the file's blocks.
  const std::string file = gradientFile(256, 8);
  pvr::Texture layout;
  ASSERT_EQ(pvr::parse(reinterpret_cast<const uint8_t*>(file.data()), file.size(), 4096, layout), nullptr);
  glBindTexture(GL_TEXTURE_2D, d.textureID);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  for (int level = 0; level <= 8; ++level) {
    const pvr::Level& l = layout.levels[std::size_t(level)];
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
    EXPECT_EQ(w, 256 >> level);
    EXPECT_EQ(h, 256 >> level);
    std::vector<uint8_t> want(std::size_t(w) * std::size_t(h) * 4), got(want.size());
    ASSERT_TRUE(pvr::decode(reinterpret_cast<const uint8_t*>(file.data()) + l.offset, w, h, 4, want.data()));
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
    EXPECT_EQ(got, want) << "level " << level;
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  // One level: plain linear filtering.
  dir.write("flat.pvr", gradientFile(16, 0));
  ASSERT_EQ(run("p:load(s, dir .. 'flat.pvr')"), "");
  EXPECT_EQ(texParameter(loader("p")->texture()->name(), GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  EXPECT_EQ(texParameter(loader("p")->texture()->name(), GL_TEXTURE_MAX_LEVEL), 0);
}

// The loader's collection gives up only its own hold: the sheet keeps drawing,
// and its own collection frees the GL texture; the other way round too.
TEST_F(PvrLoader, TheSheetDrawsAfterTheLoaderIsCollected) {
  const int textures = ofTexture::liveObjects();
  ASSERT_EQ(run("s = newSheet(false) listSheet(s) p = tavoPVRtoSpriteSheet() p:load(s, dir .. 'orange.pvr')"
                " s:setupTexture()"),
            "");
  const GLuint name = loader("p")->texture()->name();
  EXPECT_EQ(printed("p = nil collectgarbage() collectgarbage()"), "removed pvr tex\n");
  EXPECT_TRUE(glIsTexture(name));
  EXPECT_EQ(ofTexture::liveObjects(), textures + 1);

  ASSERT_EQ(run("box(s, 100, 100, 50, 50, 0, 255, 255, 255, 255)"), "");
  expectRgb(frameAndPixel(125, 125), 255, 132, 0, "the PVR texture");

  ASSERT_EQ(run("unlistSheet(s) s = nil collectgarbage() collectgarbage()"), "");
  EXPECT_FALSE(glIsTexture(name));
  EXPECT_EQ(ofTexture::liveObjects(), textures);

  // The sheet first: the loader still holds the texture until it goes.
  ASSERT_EQ(run("s = newSheet(false) p = tavoPVRtoSpriteSheet() p:load(s, dir .. 'orange.pvr')"
                " s = nil collectgarbage() collectgarbage()"),
            "");
  const GLuint second = loader("p")->texture()->name();
  EXPECT_TRUE(glIsTexture(second));
  EXPECT_EQ(printed("p = nil collectgarbage() collectgarbage()"), "removed pvr tex\n");
  EXPECT_FALSE(glIsTexture(second));
  EXPECT_EQ(ofTexture::liveObjects(), textures);
}

// A second load hands the sheet the new texture and frees the first; the
// image the sheet held before is freed too, and its size no longer counts.
TEST_F(PvrLoader, LoadingReplacesWhatTheSheetHeld) {
  const int textures = ofTexture::liveObjects();
  ASSERT_EQ(run("s = newSheet('quads.png') p = tavoPVRtoSpriteSheet()"), "");
  const GLuint image = sheet("s")->getTexture().getTextureId();
  ASSERT_EQ(run("p:load(s, dir .. 'orange.pvr')"), "");
  EXPECT_FALSE(glIsTexture(image));
  const GLuint first = loader("p")->texture()->name();
  ASSERT_EQ(run("p:load(s, dir .. 'tex256.pvr')"), "");
  EXPECT_FALSE(glIsTexture(first));
  EXPECT_EQ(sheet("s")->getTexture().getTextureId(), loader("p")->texture()->name());
  EXPECT_EQ(ofTexture::liveObjects(), textures + 1);

  // Attached, the batch divides by 256, not by the image's 128 x 64 storage.
  ASSERT_EQ(run("s:setupTexture() box(s, 0, 0, 10, 10, 0)"), "");
  EXPECT_EQ(sheet("s")->getBatch().getTextureWidth(), 256);
  EXPECT_EQ(sheet("s")->getBatch().getTextureHeight(), 256);
  EXPECT_FLOAT_EQ(sheet("s")->getBatch().getLayerVertices(0)[4].u, 4.f / 256.f);
}

// Each refused file: one line on standard error naming the path and why,
// nothing on standard output, and a sheet without a texture.
TEST_F(PvrLoader, AFileThatDoesNotLoadLeavesTheSheetWithoutATexture) {
  dir.write("image.png", tavotest::readFile(rendertest::imagesDir() + "/white.png"));
  dir.write("notes.txt", "A text file, not a picture.\nIts first word is no header length.\n");
  std::string cut = pvrtest::uniformFile(8, 8, 4, 0, Block{});
  cut.pop_back();
  dir.write("short.pvr", cut);
  const int textures = ofTexture::liveObjects();
  const struct {
    const char* path;  // after dir
    const char* line;  // after "[ error ] tavoPVRtoSpriteSheet: could not load " and the path
  } cases[] = {
      {"missing.pvr", ": No such file or directory"},
      {"image.png", ": header length is not 52"},
      {"notes.txt", ": header length is not 52"},
      {"short.pvr", ": data runs past the end of the file"},
      {"", ": not a regular file"},  // the folder
      {"orange.pvr\\0x", ": the path holds a zero byte"},  // named up to the zero byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_EQ(run("s = newSheet() p = tavoPVRtoSpriteSheet()"), "");
    const std::string load = std::string("p:load(s, dir .. '") + c.path + "')";
    CaptureFd out(1), err(2);
    ASSERT_EQ(luaL_dostring(L, load.c_str()), 0);
    EXPECT_EQ(out.text(), "");
    const std::string named = dir.path() + "/" + std::string(c.path).substr(0, std::string(c.path).find('\\'));
    EXPECT_EQ(err.text(), "[ error ] tavoPVRtoSpriteSheet: could not load " + named + c.line + "\n");
    EXPECT_EQ(loader("p")->texture(), nullptr);
    const ofTextureData& d = sheet("s")->getTexture().getTextureData();
    EXPECT_EQ(d.textureID, 0u);
    EXPECT_EQ(d.width, 0.f);
    EXPECT_EQ(d.height, 0.f);
    EXPECT_EQ(ofTexture::liveObjects(), textures);  // white.png's name given back, nothing made
  }

  // Attached now, the sheet refuses tiles rather than dividing by zero, and
  // says so once, not once a frame.
  CaptureFd err(2);
  ASSERT_EQ(run("s:setupTexture() for frame = 1, 60 do box(s, 0, 0, 4, 4, 0) end"), "");
  EXPECT_EQ(sheet("s")->getBatch().getVertexCount(0), 0);
  EXPECT_EQ(err.text(), "RENDER ERROR: No texture loaded!\n");
  ASSERT_EQ(run("s = nil p = nil collectgarbage() collectgarbage()"), "");
}

// A path naming a pipe is refused at once, like any other file that is not a
// regular one, rather than waiting for a writer that never comes. The watchdog
// only ends a hang, so that a failure shows as a failure.
TEST_F(PvrLoader, APipeIsRefusedWithoutWaitingForAWriter) {
  const std::string pipe = dir.file("pipe.pvr");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  tavotest::PipeRescue rescue(pipe);
  CaptureFd err(2);
  const std::string result = run("s = newSheet() p = tavoPVRtoSpriteSheet() p:load(s, dir .. 'pipe.pvr')");
  const bool rescued = rescue.finish();
  EXPECT_EQ(result, "");
  EXPECT_EQ(err.text(), "[ error ] tavoPVRtoSpriteSheet: could not load " + pipe + ": not a regular file\n");
  EXPECT_FALSE(rescued) << "the load waited for a writer";
  EXPECT_EQ(loader("p")->texture(), nullptr);
  EXPECT_EQ(sheet("s")->getTexture().getTextureData().textureID, 0u);
}

TEST_F(PvrLoader, CollectingALoaderThatNeverLoadedReleasesNothing) {
  const int textures = ofTexture::liveObjects();
  EXPECT_EQ(printed("do local p = tavoPVRtoSpriteSheet() end collectgarbage() collectgarbage()"),
            "removed pvr tex\n");
  EXPECT_EQ(ofTexture::liveObjects(), textures);
}

TEST_F(PvrLoader, WrongArgumentsChangeNothing) {
  ASSERT_EQ(run("s = newSheet() p = tavoPVRtoSpriteSheet() p:load(s, dir .. 'orange.pvr')"), "");
  const GLuint name = sheet("s")->getTexture().getTextureId();
  PVRTexture* tex = loader("p")->texture();
  EXPECT_NE(run("p:load(p, dir .. 'tex256.pvr')").find("tavoSpriteSheet expected"), std::string::npos);
  EXPECT_NE(run("p:load(s)").find("bad argument #2 to 'load' (string expected, got no value)"), std::string::npos);
  EXPECT_NE(run("p:load(s, {})").find("bad argument #2 to 'load' (string expected, got table)"), std::string::npos);
  EXPECT_EQ(sheet("s")->getTexture().getTextureId(), name);
  EXPECT_EQ(loader("p")->texture(), tex);
  // (The member table is checked in registry_test.)
}
