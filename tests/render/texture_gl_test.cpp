// Textures loaded through the virtual file system into GL.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <FreeImage.h>
#include <GL/glext.h>
#include <physfs.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include "GlFixtures.h"
#include "Headless.h"
#include "render/LinearTexture.h"
#include "render/PFileImage.h"
#include "toolkit/ofImage.h"

using rendertest::Mount;
using rendertest::texel;
using rendertest::texels;
using tavotest::CaptureFd;
using tavotest::Headless;
using tavotest::RGBA;

namespace {

// Expected stdout of one loadTexture. An optional "loaded" comes from the decoder, then five
// "loading texture: path" lines with the size on the second. For example, ("a.png", "100 60",
// true) starts "loaded\nloading texture: a.png\nloading texture: a.png 100 60\n".
std::string linesFor(const std::string& path, const std::string& size, bool decoded) {
  std::string l = "loading texture: " + path;
  return std::string(decoded ? "loaded\n" : "") + l + "\n" + l + " " + size + "\n" + l + "\n" + l + "\n" + l + "\n";
}

// Captures file descriptor 1 only while the texture loads, and returns what was printed.
std::string load(LinearTexture& tex, const std::string& path, int format = GL_RGBA) {
  CaptureFd out(1);
  tex.loadTexture(path, format);
  return out.text();
}

// Colours may differ by the tolerance (JPEG loss), but alpha must match exactly.
void expectNear(RGBA got, RGBA want, int tolerance, const char* where) {
  EXPECT_NEAR(got.r, want.r, tolerance) << where;
  EXPECT_NEAR(got.g, want.g, tolerance) << where;
  EXPECT_NEAR(got.b, want.b, tolerance) << where;
  EXPECT_EQ(got.a, want.a) << where;
}

// The quadrant picture: red, green / blue, half-transparent white (opaque in the JPEG).
void expectQuadrants(const ofTexture& tex, int w, int h, bool alpha, int tolerance) {
  // Samples two texels in from each corner of the picture, well inside each quadrant. The bottom
  // right is expected at alpha 128 only when the source kept alpha.
  auto t = texels(tex);
  expectNear(texel(t, tex, 2, 2), {255, 0, 0, 255}, tolerance, "top left");
  expectNear(texel(t, tex, w - 3, 2), {0, 255, 0, 255}, tolerance, "top right");
  expectNear(texel(t, tex, 2, h - 3), {0, 0, 255, 255}, tolerance, "bottom left");
  expectNear(texel(t, tex, w - 3, h - 3), {255, 255, 255, uint8_t(alpha ? 128 : 255)}, tolerance, "bottom right");
}

class Textures : public ::testing::Test {
 protected:
  void SetUp() override {
    // Makes sure a GL context exists before any texture is made.
    Headless::instance();
    // Counted before the test so TearDown can check that every texture made was released.
    texturesBefore = ofTexture::liveObjects();
    // Drains errors left pending, so later glGetError calls see only this test's errors.
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  void TearDown() override { EXPECT_EQ(ofTexture::liveObjects(), texturesBefore); }
  int texturesBefore = 0;
};

}  // namespace

TEST_F(Textures, PngFromFolderHasPowerOfTwoStorageAndRepeats) {
  Mount folder(rendertest::imagesDir());
  ASSERT_TRUE(folder.ok());
  LinearTexture tex;
  EXPECT_EQ(load(tex, "quads.png"), linesFor("quads.png", "100 60", true));
  const ofTextureData& d = tex.getTextureData();
  // 100 x 60 is stored in the next powers of two, 128 x 64.
  EXPECT_EQ(d.tex_w, 128.f);
  EXPECT_EQ(d.tex_h, 64.f);
  EXPECT_EQ(tex.getWidth(), 100.f);
  EXPECT_EQ(tex.getHeight(), 60.f);
  // tex_t and tex_u are the used fractions: 100/128 = 0.78125 and 60/64 = 0.9375.
  EXPECT_EQ(d.tex_t, 100.f / 128.f);
  EXPECT_EQ(d.tex_u, 60.f / 64.f);
  EXPECT_EQ(d.textureTarget, GL_TEXTURE_2D);
  EXPECT_EQ(d.glTypeInternal, GL_RGBA);
  EXPECT_TRUE(d.bAllocated);
  EXPECT_FALSE(d.bFlipTexture);

  GLint v = 0;
  glBindTexture(GL_TEXTURE_2D, d.textureID);
  const std::pair<GLenum, GLint> params[] = {{GL_TEXTURE_WRAP_S, GL_REPEAT},
                                             {GL_TEXTURE_WRAP_T, GL_REPEAT},
                                             {GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST},
                                             {GL_TEXTURE_MAG_FILTER, GL_LINEAR}};
  // The parameter name is printed on failure to tell the four checks apart.
  for (auto [name, want] : params) {
    glGetTexParameteriv(GL_TEXTURE_2D, name, &v);
    EXPECT_EQ(v, want) << name;
  }
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &v);
  EXPECT_EQ(v, 128);
  // Mipmaps were built down to 1 x 1.
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 7, GL_TEXTURE_WIDTH, &v);
  EXPECT_EQ(v, 1);
  glBindTexture(GL_TEXTURE_2D, 0);

  // Top row first, RGBA order, alpha kept.
  expectQuadrants(tex, 100, 60, true, 0);
  // The whole load and the readbacks left no GL error.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Textures, PackedPngAndJpegLoadFromAZip) {
  // Files inside the zip are reached under its "packed" folder.
  Mount pack(rendertest::imagesDir() + "/pack.zip");
  ASSERT_TRUE(pack.ok());
  LinearTexture png;
  EXPECT_EQ(load(png, "packed/quads.png"), linesFor("packed/quads.png", "100 60", true));
  expectQuadrants(png, 100, 60, true, 0);

  // A JPEG decodes to three channels; uploaded as RGBA it gets opaque alpha.
  LinearTexture jpg;
  EXPECT_EQ(load(jpg, "packed/quads.jpg"), linesFor("packed/quads.jpg", "32 32", true));
  // 32 is already a power of two, so the storage matches the picture.
  EXPECT_EQ(jpg.getTextureData().tex_w, 32.f);
  // A tolerance of 6 absorbs JPEG loss.
  expectQuadrants(jpg, 32, 32, false, 6);
}

TEST_F(Textures, DecodedChannelsAndOrder) {
  Mount folder(rendertest::imagesDir());
  struct Case {
    const char* file;
    int channels;
    RGBA topLeft;
  };
  const Case cases[] = {{"quads.png", 4, {255, 0, 0, 255}}, {"quads.jpg", 3, {255, 0, 0, 0}}, {"grey.png", 1, {0, 0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    PFileImage image;
    // Pixels only: decoding happens without any upload to GL.
    image.setUseTexture(false);
    CaptureFd out(1);
    image.loadFromPhysFS(c.file);
    EXPECT_EQ(out.text(), "loaded\n");
    const ofPixels& px = image.getPixelsRef();
    ASSERT_EQ(px.getNumChannels(), c.channels);
    // Only red is checked for the one-channel grey picture, whose first pixel is 0.
    EXPECT_NEAR(px[0], c.topLeft.r, 6);
    if (c.channels >= 3) {
      EXPECT_NEAR(px[1], c.topLeft.g, 6);
      EXPECT_NEAR(px[2], c.topLeft.b, 6);
    }
  }
  PFileImage grey;
  grey.setUseTexture(false);
  grey.loadFromPhysFS("grey.png");
  EXPECT_EQ(grey.getWidth(), 3.f);
  EXPECT_EQ(grey.getHeight(), 2.f);
  EXPECT_EQ(grey.type, OF_IMAGE_GRAYSCALE);
  const unsigned char want[] = {0, 100, 200, 50, 150, 250};
  // Grey pixels are row-major with the top row first: 0, 100, 200, then 50, 150, 250.
  EXPECT_EQ(std::memcmp(grey.getPixels(), want, 6), 0);
}

TEST_F(Textures, FewerChannelsThanTheFormatAreConvertedBeforeUpload) {
  Mount folder(rendertest::imagesDir());
  LinearTexture tex;
  // One channel uploaded as RGBA: each grey value fills r, g and b, with opaque alpha.
  load(tex, "grey.png", GL_RGBA);
  auto t = texels(tex);
  const uint8_t grey[2][3] = {{0, 100, 200}, {50, 150, 250}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      RGBA p = texel(t, tex, x, y);
      EXPECT_EQ(p.r, grey[y][x]);
      EXPECT_EQ(p.g, grey[y][x]);
      EXPECT_EQ(p.b, grey[y][x]);
      EXPECT_EQ(p.a, 255);
    }
  // The other way round: four channels to a three-channel texture.
  load(tex, "quads.png", GL_RGB);
  expectQuadrants(tex, 100, 60, false, 0);
}

namespace {
// A tiny PNG whose header claims a w x h RGBA picture (its pixel data is an
// empty deflate stream).
std::string claimedPng(uint32_t w, uint32_t h) {
  // Big-endian 32-bit bytes, as the PNG header and chunk fields require.
  auto be32 = [](uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16 & 0xff), char(v >> 8 & 0xff), char(v & 0xff)};
  };
  // A PNG chunk: the data length, then type and data, then a CRC-32 over type and data.
  auto chunk = [&](const std::string& type, const std::string& data) {
    const std::string body = type + data;
    return be32(uint32_t(data.size())) + body +
           be32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
  };
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", be32(w) + be32(h) + std::string("\x08\x06\0\0\0", 5)) +
         chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + chunk("IEND", "");
}

// The most memory the process has held at once since the last reset, in kB.
long peakKb() {
  // Reads the VmHWM field of /proc/self/status; stol skips the padding and stops at " kB". Returns
  // 0 if the field is missing.
  std::string status = tavotest::readFile("/proc/self/status");
  auto at = status.find("VmHWM:");
  return at == std::string::npos ? 0 : std::stol(status.substr(at + 6));
}
// Writing 5 to clear_refs resets the peak that VmHWM reports.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }
}  // namespace

// A 67-byte file claiming 30000 x 30000 pixels (3.6 GB decoded) is refused
// from its header, for textures and images alike, with their usual failure.
TEST_F(Textures, PicturesLargerThanATextureAreRefusedFromTheHeader) {
  // The limit the loader uses must equal what GL itself reports.
  const int most = ofGetGLMaxTextureSize();
  GLint reported = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &reported);
  EXPECT_EQ(most, reported);
  tavotest::TempDir dir;
  dir.write("huge.png", claimedPng(30000, 30000));
  // One pixel wider than the limit, with a height of 1, so only the width is out of range.
  dir.write("wide.png", claimedPng(uint32_t(most) + 1, 1));
  Mount folder(dir.path());
  ASSERT_TRUE(folder.ok());
  // Reset just before the loads, so the bound below covers only them.
  resetPeak();
  const long before = peakKb();
  for (const char* path : {"huge.png", "wide.png"}) {
    SCOPED_TRACE(path);
    LinearTexture tex;
    // The decoder reports failure, then the usual five lines follow with size "0 0" and no
    // "loaded".
    EXPECT_EQ(load(tex, path), "couldn't create bmp! \n" + linesFor(path, "0 0", false));
    EXPECT_EQ(tex.getWidth(), 0.f);
    ofImage image;
    CaptureFd err(2);
    // ofImage refuses the file too, reporting on stderr.
    EXPECT_FALSE(image.loadImage(dir.file(path)));
    EXPECT_NE(err.text().find("Couldn't load image from"), std::string::npos);
  }
  // 64 * 1024 kB is 64 MB, far below what decoding the claimed size would take.
  EXPECT_LT(peakKb() - before, 64 * 1024) << "kB held at the peak";
  // At the limit the header passes (the short pixel data then fails to decode).
  dir.write("edge.png", claimedPng(uint32_t(most), 1));
  FIMEMORY* stream = nullptr;
  const std::string edge = tavotest::readFile(dir.file("edge.png"));
  // FreeImage_OpenMemory takes a non-const buffer, hence the cast.
  stream = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(edge.data())), DWORD(edge.size()));
  // Exactly the limit is accepted from the header alone.
  EXPECT_TRUE(ofImageFitsTexture(FIF_PNG, stream));
  FreeImage_CloseMemory(stream);
}

TEST_F(Textures, UnreadableFilesEndLikeMissingOnes) {
  tavotest::TempDir dir;
  // Writing a file inside makes dir.png a directory.
  dir.write("dir.png/inside.txt", "x");
  dir.write("text.png", "this is not a picture");
  Mount folder(dir.path());
  ASSERT_TRUE(folder.ok());
  struct Case {
    const char* path;
    const char* decoderLine;
  };
  // A missing file and a directory fail before decoding, so they print no decoder line. A text
  // file reaches the decoder and fails there.
  const Case cases[] = {{"missing.png", ""}, {"dir.png", ""}, {"text.png", "couldn't create bmp! \n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    LinearTexture tex;
    EXPECT_EQ(load(tex, c.path), c.decoderLine + linesFor(c.path, "0 0", false));
    // After a failed load the texture keeps 1 x 1 storage and width 0, yet it counts as allocated.
    EXPECT_EQ(tex.getTextureData().tex_w, 1.f);
    EXPECT_EQ(tex.getTextureData().tex_h, 1.f);
    EXPECT_EQ(tex.getWidth(), 0.f);
    EXPECT_TRUE(tex.isAllocated());
  }
}

namespace {
// An archive type whose files lie about their size: "short.png" reads back
// fewer bytes than its length says, "nolength.png" has no length.
struct LyingFile {
  std::string bytes;
  bool noLength;
  PHYSFS_uint64 pos = 0;
};

// Copies at most the bytes left. For a file with a length only half are given: 100 asked with 100
// left returns 50.
PHYSFS_sint64 lyingRead(PHYSFS_Io* io, void* buf, PHYSFS_uint64 len) {
  auto* f = static_cast<LyingFile*>(io->opaque);
  PHYSFS_uint64 n = std::min<PHYSFS_uint64>(len, f->bytes.size() - f->pos);
  if (!f->noLength) n /= 2;  // a short read
  std::memcpy(buf, f->bytes.data() + f->pos, n);
  f->pos += n;
  return PHYSFS_sint64(n);
}
PHYSFS_sint64 lyingLength(PHYSFS_Io* io) {
  auto* f = static_cast<LyingFile*>(io->opaque);
  // -1 means the length is unknown.
  return f->noLength ? -1 : PHYSFS_sint64(f->bytes.size());
}
int lyingSeek(PHYSFS_Io* io, PHYSFS_uint64 offset) {
  static_cast<LyingFile*>(io->opaque)->pos = offset;
  return 1;
}
PHYSFS_sint64 lyingTell(PHYSFS_Io* io) { return PHYSFS_sint64(static_cast<LyingFile*>(io->opaque)->pos); }
// The LyingFile and the io were both made with new in lyingOpen or the test, and are freed
// together here.
void lyingDestroy(PHYSFS_Io* io) {
  delete static_cast<LyingFile*>(io->opaque);
  delete io;
}

bool isLyingName(const char* name) { return !std::strcmp(name, "short.png") || !std::strcmp(name, "nolength.png"); }

int lyingFlush(PHYSFS_Io*) { return 1; }

// A name starting with 'n' marks the file with no length. Each open reads quads.png afresh and
// starts at position 0.
PHYSFS_Io* lyingOpen(void*, const char* name) {
  if (!isLyingName(name)) {
    PHYSFS_setErrorCode(PHYSFS_ERR_NOT_FOUND);
    return nullptr;
  }
  auto* io = new PHYSFS_Io{};
  io->opaque = new LyingFile{tavotest::readFile(rendertest::imagesDir() + "/quads.png"), name[0] == 'n'};
  io->read = lyingRead;
  io->seek = lyingSeek;
  io->tell = lyingTell;
  io->length = lyingLength;
  io->flush = lyingFlush;
  io->destroy = lyingDestroy;
  return io;
}

int lyingStat(void*, const char* name, PHYSFS_Stat* st) {
  // The empty name is the archive root, reported as a directory. Only the two lying names exist
  // below it.
  if (!isLyingName(name) && name[0]) {
    PHYSFS_setErrorCode(PHYSFS_ERR_NOT_FOUND);
    return 0;
  }
  *st = PHYSFS_Stat{};
  st->filetype = name[0] ? PHYSFS_FILETYPE_REGULAR : PHYSFS_FILETYPE_DIRECTORY;
  // A size of -1: stat reports no size either.
  st->filesize = -1;
  st->readonly = 1;
  return 1;
}

// Version 0 archiver: every io is claimed, reads are allowed, nothing is enumerated, writing,
// appending, removing and making directories all fail, and closing destroys the io.
const PHYSFS_Archiver kLyingArchiver = {
    0,
    {"LYING", "files that lie about their size", "tests", "", 0},
    // The archive owns the io it was opened from.
    [](PHYSFS_Io* io, const char*, int forWrite, int* claimed) -> void* {
      *claimed = 1;
      // The io becomes the archive's own handle, but only when opened for reading.
      return forWrite ? nullptr : io;
    },
    [](void*, const char*, PHYSFS_EnumerateCallback, const char*, void*) { return PHYSFS_ENUM_OK; },
    lyingOpen,
    [](void*, const char*) -> PHYSFS_Io* { return nullptr; },
    [](void*, const char*) -> PHYSFS_Io* { return nullptr; },
    [](void*, const char*) { return 0; },
    [](void*, const char*) { return 0; },
    lyingStat,
    [](void* opaque) {
      auto* io = static_cast<PHYSFS_Io*>(opaque);
      // Frees the archive's io when it is unmounted.
      io->destroy(io);
    },
};
}  // namespace

TEST_F(Textures, ShortReadsAndUnknownLengthsEndLikeMissingFiles) {
  // PhysFS may already be running from another test's mount.
  if (!PHYSFS_isInit()) PHYSFS_init(nullptr);
  ASSERT_TRUE(PHYSFS_registerArchiver(&kLyingArchiver)) << PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
  // The archive itself: an empty io that the archive destroys when unmounted.
  auto* archive = new PHYSFS_Io{};
  // An empty LyingFile with a length, so reads of the archive itself give nothing.
  archive->opaque = new LyingFile{"", false};
  archive->read = lyingRead;
  archive->seek = lyingSeek;
  archive->tell = lyingTell;
  archive->length = lyingLength;
  archive->flush = lyingFlush;
  archive->destroy = lyingDestroy;
  // Mounted at the root under the name "fake.lying", which unmount uses later.
  ASSERT_TRUE(PHYSFS_mountIo(archive, "fake.lying", "", 1)) << PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
  for (const char* path : {"short.png", "nolength.png"}) {
    SCOPED_TRACE(path);
    // lyingStat makes the file visible even though its reads fail.
    ASSERT_TRUE(PHYSFS_exists(path));
    LinearTexture tex;
    // No "loaded" line: the load stops before decoding, as a missing file does.
    EXPECT_EQ(load(tex, path), linesFor(path, "0 0", false));
    EXPECT_EQ(tex.getWidth(), 0.f);
  }
  // Unmounting before deregistering, since the archiver is in use while mounted.
  EXPECT_TRUE(PHYSFS_unmount("fake.lying")) << PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
  EXPECT_TRUE(PHYSFS_deregisterArchiver("LYING")) << PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
}

TEST_F(Textures, ReloadingReplacesTheTextureName) {
  Mount folder(rendertest::imagesDir());
  const int before = ofTexture::liveObjects();
  LinearTexture tex;
  load(tex, "quads.png");
  const GLuint first = tex.getTextureId();
  // A load adds one live texture.
  EXPECT_EQ(ofTexture::liveObjects(), before + 1);
  load(tex, "grey.png");
  EXPECT_NE(tex.getTextureId(), 0u);
  // Reloading replaces the GL name without adding a second live texture.
  EXPECT_EQ(ofTexture::liveObjects(), before + 1);
  // The first name is no longer a texture, unless GL handed the same name back.
  EXPECT_FALSE(glIsTexture(first) && first != tex.getTextureId());
  EXPECT_EQ(tex.getTextureData().tex_w, 4.f);  // 3 x 2 in 4 x 2
  EXPECT_EQ(tex.getTextureData().tex_h, 2.f);
}

TEST_F(Textures, GlErrorsArePrintedWithTheirStep) {
  Mount folder(rendertest::imagesDir());
  LinearTexture tex;
  // Unbinds first, so only the bad enable leaves an error pending.
  glBindTexture(GL_TEXTURE_2D, 0);
  glEnable(0x1234);  // leaves GL_INVALID_ENUM pending
  std::string out = load(tex, "grey.png");
  // The output must begin with this text, showing the pending error printed with its code before
  // the decoder's "loaded".
  EXPECT_EQ(out.rfind("-1Error setting up texture 1280\nloaded\n", 0), 0u) << out;
}
