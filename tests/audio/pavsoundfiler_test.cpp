// "pavsoundfiler" in a running patch: files written by libsndfile into a
// temporary folder (or a zip pack), mounted with PhysicsFS, read into Pd
// arrays and compared sample for sample with what libsndfile reads.
#include <gtest/gtest.h>
#include <physfs.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "Headless.h"
#include "PdTestSupport.h"
#include "ZipWriter.h"

using pdtest::OpenPatch;
using pdtest::Recorder;
using tavotest::CaptureFd;
using tavotest::TempDir;

namespace {

// Interleaved frames with a different shape per channel, full scale included.
std::vector<float> signal(int frames, int channels) {
  // Frames are interleaved, so signal(2, 2) is {0, -1, 0.045, -0.63}. Channel 0 peaks at 0.9,
  // channel 1 starts at exactly -1 and climbs in steps of 0.37, wrapping back, and higher channels
  // alternate -0.5 with 0.25·c/channels.
  std::vector<float> out;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      if (c == 0)
        out.push_back(0.9f * std::sin(i * 0.05f));
      else if (c == 1)
        out.push_back(float((i * 37) % 200) / 100.f - 1.f);
      else
        out.push_back(i % 2 ? 0.25f * c / channels : -0.5f);
    }
  return out;
}

// Writes at 22050 Hz, the engine's rate, and returns false only when libsndfile refuses to open
// the file, as it does for a format and encoding pair it cannot write. The frame count is the
// float count divided by the number of channels.
bool writeSound(const std::string& path, int format, int channels, const std::vector<float>& frames) {
  SF_INFO info{};
  info.samplerate = 22050;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  sf_writef_float(f, frames.data(), static_cast<sf_count_t>(frames.size() / channels));
  sf_close(f);
  return true;
}

// One vector per channel, as libsndfile reads the file.
std::vector<std::vector<float>> readSound(const std::string& path) {
  // Returns an empty vector when libsndfile cannot open the file, so callers that index the result
  // need a file that is known to be valid.
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return {};
  std::vector<float> all(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(f, all.data(), info.frames);
  sf_close(f);
  std::vector<std::vector<float>> out(info.channels);
  for (std::size_t i = 0; i < all.size(); ++i) out[i % info.channels].push_back(all[i]);
  return out;
}

std::vector<float> constant(std::size_t n, float v) { return std::vector<float>(n, v); }

// Each test gets the shared engine, soundfiler.pd open, a Recorder on sfResult and a fresh
// temporary folder mounted as the PhysicsFS root. File names in read messages are therefore
// relative to that folder.
class SoundFiler : public ::testing::Test {
 protected:
  void SetUp() override {
    pdtest::engine();
    ASSERT_TRUE(patch.ok());
    // PhysicsFS may still be up from an earlier test, so it is shut down first and each test
    // starts with an empty search path.
    if (PHYSFS_isInit()) PHYSFS_deinit();
    ASSERT_TRUE(PHYSFS_init(nullptr));
    ASSERT_TRUE(PHYSFS_mount(tmp.path().c_str(), "", 1));
  }
  void TearDown() override { PHYSFS_deinit(); }

  // Sends "read" with the words of `message` (numbers as floats) and returns
  // what the outlet sent.
  float read(const std::string& message) {
    pd::List args;
    std::istringstream words(message);
    // A word becomes a float only when strtof consumes all of it. "-1" and "44" become floats,
    // while "-resize", "a.wav" and "1e" stay symbols.
    for (std::string w; words >> w;) {
      char* end = nullptr;
      float f = std::strtof(w.c_str(), &end);
      if (end && *end == 0 && end != w.c_str())
        args.addFloat(f);
      else
        args.addSymbol(w);
    }
    // Clearing first makes console() and the sfResult floats cover this read alone. The reply is
    // expected by the time sendMessage returns, and -1 stands for no reply.
    rec.clear();
    pdtest::engine().sendMessage("sfCmd", "read", args);
    auto results = rec.floats("sfResult");
    EXPECT_EQ(results.size(), 1u) << message;
    return results.empty() ? -1 : results.back();
  }

  // Pd's console since the last read, one line each.
  std::string console() {
    std::string all;
    for (auto& line : rec.prints()) all += line + "\n";
    return all;
  }

  static std::vector<float> array(const std::string& name) {
    std::vector<float> v;
    EXPECT_TRUE(pdtest::engine().readArray(name, v)) << name;
    return v;
  }
  // Resizes the array and then fills every point. The tests fill with 5, a value that neither
  // signal() nor a zero fill produces, so an untouched array can be recognised afterwards.
  static void setArray(const std::string& name, int size, float value) {
    pd::List n, v;
    n.addFloat(float(size));
    v.addFloat(value);
    pdtest::engine().sendMessage(name, "resize", n);
    pdtest::engine().sendMessage(name, "const", v);
  }

  std::string make(const std::string& name, int format, int channels, int frames) {
    EXPECT_TRUE(writeSound(tmp.file(name), format, channels, signal(frames, channels))) << sf_strerror(nullptr);
    return name;
  }

  OpenPatch patch{"soundfiler.pd"};
  Recorder rec{{"sfResult"}};
  TempDir tmp;
};

struct FormatCase {
  const char* name;
  int format;
  bool loads;  // false: refused with the bad-header error
};

// Sixteen format and encoding pairs are expected to load and five to be refused. AU appears in
// both byte orders, so the loader's endian handling is exercised.
const FormatCase kFormats[] = {
    {"wav16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true},
    {"wav24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, true},
    {"wav32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, true},
    {"wavfloat.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, true},
    {"wavx16.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, true},
    {"wavx24.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, true},
    {"wavx32.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_32, true},
    {"wavxfloat.wav", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, true},
    {"aiff16.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, true},
    {"aiff24.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, true},
    {"au16be.au", SF_FORMAT_AU | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, true},
    {"au24be.au", SF_FORMAT_AU | SF_FORMAT_PCM_24 | SF_ENDIAN_BIG, true},
    {"aufloatbe.au", SF_FORMAT_AU | SF_FORMAT_FLOAT | SF_ENDIAN_BIG, true},
    {"au16le.au", SF_FORMAT_AU | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, true},
    {"au24le.au", SF_FORMAT_AU | SF_FORMAT_PCM_24 | SF_ENDIAN_LITTLE, true},
    {"aufloatle.au", SF_FORMAT_AU | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE, true},
    // Encodings the loader does not take.
    {"aiff32.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, false},
    {"aifffloat.aif", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, false},  // written as AIFC
    {"au32.au", SF_FORMAT_AU | SF_FORMAT_PCM_32, false},
    {"wav8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, false},
    {"wavdouble.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, false},
};

// Each case writes 1000 stereo frames and pre-fills both arrays with 100 fives. A load must return
// 1000 and match libsndfile exactly, and a refusal must return 0 and leave sfA at its 100 fives.
TEST_F(SoundFiler, EveryFormatLoadsAsLibsndfileReadsItOrIsRefused) {
  for (const FormatCase& fc : kFormats) {
    SCOPED_TRACE(fc.name);
    make(fc.name, fc.format, 2, 1000);
    setArray("sfA", 100, 5);
    setArray("sfB", 100, 5);
    if (fc.loads) {
      EXPECT_EQ(read(std::string("-resize ") + fc.name + " sfA sfB"), 1000);
      auto expected = readSound(tmp.file(fc.name));
      ASSERT_EQ(expected.size(), 2u);
      EXPECT_EQ(array("sfA"), expected[0]);
      EXPECT_EQ(array("sfB"), expected[1]);
    } else {
      EXPECT_EQ(read(std::string("-resize ") + fc.name + " sfA sfB"), 0);
      EXPECT_NE(console().find(std::string("pavsoundfiler_read: ") + fc.name + ": unknown or bad header format"),
                std::string::npos)
          << console();
      EXPECT_EQ(array("sfA"), constant(100, 5));
    }
  }
}

// With three channels and three arrays, each array takes its own channel. With fewer arrays than
// channels, the extra channels are dropped, and with more arrays than channels, the extra arrays
// are zero-filled.
TEST_F(SoundFiler, ChannelsGoToArraysInOrderAndMissingOnesAreZero) {
  make("st.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3, 1000);
  auto expected = readSound(tmp.file("st.wav"));
  EXPECT_EQ(read("-resize st.wav sfA sfB sfC"), 1000);
  EXPECT_EQ(array("sfC"), expected[2]);

  EXPECT_EQ(read("-resize st.wav sfB"), 1000);  // one array: the first channel only
  EXPECT_EQ(array("sfB"), expected[0]);

  make("mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1000);
  // No -resize here: both arrays are already 1000 long, so the read keeps their length and
  // overwrites sfB's fives with zeros.
  setArray("sfA", 1000, 5);
  setArray("sfB", 1000, 5);
  EXPECT_EQ(read("mono.wav sfA sfB"), 1000);
  EXPECT_EQ(array("sfA"), readSound(tmp.file("mono.wav"))[0]);
  EXPECT_EQ(array("sfB"), constant(1000, 0));
}

// Without -resize the count returned is the smaller of the array length and the file's frame
// count. That gives 500 for a 500-point array, and 1000 for a 2000-point one whose last 1000
// points are zeroed.
TEST_F(SoundFiler, WithoutResizeTheArraysKeepTheirLength) {
  make("a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1000);
  auto expected = readSound(tmp.file("a.wav"))[0];

  setArray("sfA", 500, 5);
  EXPECT_EQ(read("a.wav sfA"), 500);
  EXPECT_EQ(array("sfA"), std::vector<float>(expected.begin(), expected.begin() + 500));

  setArray("sfA", 2000, 5);
  EXPECT_EQ(read("a.wav sfA"), 1000);
  auto got = array("sfA");
  ASSERT_EQ(got.size(), 2000u);
  EXPECT_EQ(std::vector<float>(got.begin(), got.begin() + 1000), expected);
  EXPECT_EQ(std::vector<float>(got.begin() + 1000, got.end()), constant(1000, 0));

  // Different lengths turn resizing on.
  setArray("sfB", 300, 5);
  // sfA is 2000 long and sfB 300, so the loader resizes both to the file's 1000 frames and says
  // so.
  EXPECT_EQ(read("a.wav sfA sfB"), 1000);
  EXPECT_NE(console().find("pavsoundfiler_read: arrays have different lengths; resizing..."), std::string::npos);
  EXPECT_EQ(array("sfA").size(), 1000u);
  EXPECT_EQ(array("sfB"), constant(1000, 0));
}

TEST_F(SoundFiler, SkipMaxsizeAndRaw) {
  make("a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1000);
  auto expected = readSound(tmp.file("a.wav"))[0];

  EXPECT_EQ(read("-skip 10 -resize a.wav sfA"), 990);
  EXPECT_EQ(array("sfA"), std::vector<float>(expected.begin() + 10, expected.end()));

  CaptureFd out(1);
  // The 100-point cap cuts the 1000 frames short, and the loader also prints the channel and byte
  // layout on standard output.
  EXPECT_EQ(read("-maxsize 100 a.wav sfA"), 100);
  EXPECT_NE(out.text().find("channels: 1 bytespersamp: 2"), std::string::npos);
  EXPECT_NE(console().find("pavsoundfiler_read: truncated to 100 elements"), std::string::npos) << console();
  EXPECT_EQ(array("sfA"), std::vector<float>(expected.begin(), expected.begin() + 100));

  // Raw: from the first byte, header included, as 16-bit little-endian mono.
  const std::string bytes = tavotest::readFile(tmp.file("a.wav"));
  // With no header skipped, every byte pair in the file is a sample. The count is the file size
  // over two, and the 1000 data samples end the array.
  EXPECT_EQ(read("-resize -raw 0 1 2 l a.wav sfA"), float(bytes.size() / 2));
  auto raw = array("sfA");
  ASSERT_EQ(raw.size(), bytes.size() / 2);
  EXPECT_EQ(raw[0], float(int16_t(uint8_t(bytes[0]) | uint8_t(bytes[1]) << 8)) / 32768.f);  // "RI"
  EXPECT_EQ(std::vector<float>(raw.end() - 1000, raw.end()), expected);

  // Big-endian raw of the same bytes differs; "n" is this machine's order (little).
  EXPECT_GT(read("-resize -raw 44 1 2 b a.wav sfB"), 0);
  EXPECT_NE(array("sfB"), expected);
  EXPECT_EQ(read("-resize -raw 44 1 2 n a.wav sfB"), 1000);
  EXPECT_EQ(array("sfB"), expected);
}

TEST_F(SoundFiler, NextBigAndLittleEndianLoadTheSame) {
  // The same 700 mono frames in both AU byte orders must load into identical arrays. The "dns."
  // check confirms the second file really is little-endian.
  make("be.au", SF_FORMAT_AU | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, 1, 700);
  make("le.au", SF_FORMAT_AU | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, 1, 700);
  EXPECT_EQ(tavotest::readFile(tmp.file("le.au")).substr(0, 4), "dns.");
  EXPECT_EQ(read("-resize be.au sfA"), 700);
  EXPECT_EQ(read("-resize le.au sfB"), 700);
  EXPECT_EQ(array("sfA"), array("sfB"));
}

TEST_F(SoundFiler, OddChunkBeforeTheDataIsSkippedWithItsPadByte) {
  make("plain.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 300);
  std::string bytes = tavotest::readFile(tmp.file("plain.wav"));
  const auto data = bytes.find("data");
  ASSERT_NE(data, std::string::npos);
  // Inserts 12 bytes: a 4-byte id, a size of 3, 3 content bytes and one pad byte, since RIFF
  // chunks are word aligned. Skipping only the stated 3 bytes would land one byte short of "data".
  bytes.insert(data, std::string("junk\x03\0\0\0abc\0", 12));
  tmp.write("odd.wav", bytes);
  EXPECT_EQ(read("-resize odd.wav sfA sfB"), 300);
  auto expected = readSound(tmp.file("plain.wav"));
  EXPECT_EQ(array("sfA"), expected[0]);
  EXPECT_EQ(array("sfB"), expected[1]);
}

// Only the zip holds packed/a.aif, so the read must go through PhysicsFS's archive support.
TEST_F(SoundFiler, LoadsFromAZipPackLikeFromAFolder) {
  make("a.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, 5000);
  tavotest::ZipWriter zip;
  zip.add("packed/a.aif", tavotest::readFile(tmp.file("a.aif")));
  zip.save(tmp.file("pack.zip"));
  ASSERT_TRUE(PHYSFS_mount(tmp.file("pack.zip").c_str(), "", 1));
  auto expected = readSound(tmp.file("a.aif"));
  EXPECT_EQ(read("-resize packed/a.aif sfA sfB"), 5000);
  EXPECT_EQ(array("sfA"), expected[0]);
  EXPECT_EQ(array("sfB"), expected[1]);
}

TEST_F(SoundFiler, FailuresSendZeroAndLeaveTheArraysAlone) {
  make("a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1000);
  make("empty.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 0);
  tmp.write("short.wav", "RI");
  std::filesystem::create_directory(tmp.file("adir"));

  // Each case pairs a bad read with the console error and the standard output text it should give.
  // An empty out always matches, since find of an empty string succeeds.
  struct Case {
    const char* message;
    const char* console;  // in Pd's console
    const char* out;      // on standard output
  };
  const Case cases[] = {
      {"nothere.wav sfA", "error: pavsoundfiler_read: nothere.wav: not found", "file doesn't: nothere.wav\n"},
      {"adir sfA", "error: pavsoundfiler_read: adir: not a file", "file exists: adir\n"},
      {"a.wav sfA nosuch", "error: nosuch: no such table", "file exists: a.wav\n"},
      {"short.wav sfA", "error: pavsoundfiler_read: short.wav: unknown or bad header format", "error: "},
      {"-skip 1001 a.wav sfA", "error: pavsoundfiler_read: a.wav: seek past end of file", ""},
      {"-resize empty.wav sfA", "error: resize failed", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    setArray("sfA", 100, 5);
    CaptureFd out(1);
    EXPECT_EQ(read(c.message), 0);
    EXPECT_NE(out.text().find(c.out), std::string::npos);
    EXPECT_NE(console().find(c.console), std::string::npos) << console();
    if (std::string(c.message).find("empty") == std::string::npos)
      EXPECT_EQ(array("sfA"), constant(100, 5));
    else
      EXPECT_EQ(array("sfA").size(), 1u);  // an array never shrinks below one point
  }

  // A file the reader may not open fails like a missing one.
  make("locked.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 10);
  // Mode 0 stops the owner from opening the file, but the superuser can still read it, so the
  // check runs only for a non-root user.
  chmod(tmp.file("locked.wav").c_str(), 0);
  if (geteuid() != 0) {
    setArray("sfA", 100, 5);
    EXPECT_EQ(read("locked.wav sfA"), 0);
    EXPECT_NE(console().find("error: pavsoundfiler_read: locked.wav: "), std::string::npos) << console();
    EXPECT_EQ(array("sfA"), constant(100, 5));
  }
}

TEST_F(SoundFiler, UsageErrors) {
  make("a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 10);
  std::string tooMany = "a.wav";
  for (int i = 0; i < 65; ++i) tooMany += " sfA";
  // Covers an unknown flag, missing or negative numbers, raw channel counts of 0 and 65, bytes per
  // sample of 1 and 5, an unknown or missing endian letter, a numeric table name, no table at all
  // and 65 tables. Each must return 0 and print the full usage text.
  const std::string cases[] = {
      "a.wav", "-bogus a.wav sfA", "-skip a.wav sfA", "-skip -1 a.wav sfA", "-maxsize -5 a.wav sfA",
      "-raw 0 0 2 l a.wav sfA", "-raw 0 65 2 l a.wav sfA", "-raw 0 1 1 l a.wav sfA", "-raw 0 1 5 l a.wav sfA",
      "-raw -1 1 2 l a.wav sfA", "-raw 0 1 2 x a.wav sfA", "-raw 0 1 2 a.wav sfA", "a.wav 3", tooMany,
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    EXPECT_EQ(read(c), 0);
    const std::string text = console();
    EXPECT_NE(text.find("error: usage: read [flags] filename tablename...\n"
                        "flags: -skip <n> -resize -maxsize <n> ...\n"
                        "-raw <headerbytes> <channels> <bytespersamp> <endian (b, l, or n)>.\n"),
              std::string::npos)
        << text;
  }
  // 64 arrays are still fine.
  std::string most = "-resize a.wav";
  for (int i = 0; i < 64; ++i) most += " sfA";
  EXPECT_EQ(read(most), 10);
}

}  // namespace

// A patch that loads before the packs are mounted finds nothing, and says so.
TEST_F(SoundFiler, BeforeTheFileSystemIsUpNothingIsFound) {
  make("a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 10);
  // With PhysicsFS shut down no name can resolve, so the read fails, printing "file doesn't"
  // first, and sfA keeps its fives.
  PHYSFS_deinit();
  setArray("sfA", 100, 5);
  CaptureFd out(1);
  EXPECT_EQ(read("a.wav sfA"), 0);
  EXPECT_EQ(out.text().rfind("file doesn't: a.wav\n", 0), 0u);
  EXPECT_NE(console().find("error: pavsoundfiler_read: a.wav: "), std::string::npos) << console();
  EXPECT_EQ(array("sfA"), constant(100, 5));
  ASSERT_TRUE(PHYSFS_init(nullptr));  // for TearDown
}

// A recording whose data chunk claims more than the file holds (cut off, or
// streamed with an unknown length) loads the frames that are there.
TEST_F(SoundFiler, DataChunkLongerThanTheFileLoadsWhatIsThere) {
  make("a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1000);
  auto expected = readSound(tmp.file("a.wav"))[0];
  std::string bytes = tavotest::readFile(tmp.file("a.wav"));
  const std::size_t data = bytes.find("data");
  ASSERT_NE(data, std::string::npos);
  // Two claimed sizes: 8000 bytes, four times the 2000 bytes of 16-bit mono data actually present,
  // and the largest 32-bit value. Both must still yield the 1000 frames.
  for (uint32_t claimed : {4000u * 2, 0xffffffffu}) {
    // The chunk size is the 4 little-endian bytes right after the "data" id. Each pass rewrites
    // all four, so the second case does not depend on the first.
    for (int i = 0; i < 4; ++i) bytes[data + 4 + i] = char((claimed >> (8 * i)) & 0xff);
    tmp.write("cut.wav", bytes);
    EXPECT_EQ(read("-resize cut.wav sfA"), 1000) << claimed;
    EXPECT_EQ(array("sfA"), expected);
  }
}
