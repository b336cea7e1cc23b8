/*
 * Tests the Lua-side PFileSystem binding against a real PhysFS search path built in a temporary
 * folder. The search path holds a zip appended at the root, two folder packs mounted in front
 * under "maps", and the documents folder mounted first and set as the write directory. Each test
 * runs Lua code in a LuaDumpState and compares the dumped results, and capture() also collects
 * stdout and stderr. The odd archiver adds files whose reads fall short or whose length is
 * unknown, and snapshot() shows that refused paths change nothing on disk. SetUp initialises
 * PhysFS before any mount, and TearDown deinitialises it so each test starts from an empty search
 * path.
 */
#include <gtest/gtest.h>
#include <physfs.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "Headless.h"
#include "LuaDumpState.h"
#include "ZipWriter.h"
#include "script/PFileSystem.h"

using tavotest::CaptureFd;
using tavotest::LuaDumpState;
using tavotest::TempDir;
namespace stdfs = std::filesystem;

namespace {

std::string testData(const std::string& relative) {
  // The TAVO_TEST_DATA environment variable overrides the source tree's tests/data folder: with it
  // set to /d, testData("physfs/pack.zip") gives "/d/physfs/pack.zip".
  const char* dir = std::getenv("TAVO_TEST_DATA");
  return std::string(dir ? dir : TAVO_SOURCE_DIR "/tests/data") + "/" + relative;
}

// Every path below dir with its size (-1 for folders): a cheap snapshot to show
// that an operation touched nothing.
std::set<std::string> snapshot(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : stdfs::recursive_directory_iterator(dir)) {
    const bool folder = e.is_directory();
    // Folders record -1, so an entry changes if a file appears, disappears or changes size, or if
    // a file and a folder swap at the same path.
    out.insert(e.path().string() + ":" + std::to_string(folder ? -1 : static_cast<long long>(e.file_size())));
  }
  return out;
}

// An archive type whose files misbehave the way a damaged or unusual source
// can: "short.txt" claims 10 bytes and delivers 3, "unknown.txt" has no known
// length. Mounted under the name "odd.tst".
namespace odd {

// Per-open state: shortRead selects the "short.txt" behaviour, and pos is the offset that read,
// seek and tell share.
struct File {
  bool shortRead;
  PHYSFS_uint64 pos = 0;
};

PHYSFS_sint64 ioRead(PHYSFS_Io* io, void* buf, PHYSFS_uint64 len) {
  auto* f = static_cast<File*>(io->opaque);
  // Every file holds exactly three 'x' bytes, whatever length it reports. At pos 1 a read of 10
  // returns 2, and at pos 3 or beyond it returns 0.
  const PHYSFS_uint64 avail = f->pos < 3 ? 3 - f->pos : 0;
  const PHYSFS_uint64 n = std::min(len, avail);
  std::memset(buf, 'x', n);
  f->pos += n;
  return static_cast<PHYSFS_sint64>(n);
}
// Writes always fail, because the archive is read-only.
PHYSFS_sint64 ioWrite(PHYSFS_Io*, const void*, PHYSFS_uint64) { return -1; }
// Any offset is accepted, even past the three bytes; reads from there return 0.
int ioSeek(PHYSFS_Io* io, PHYSFS_uint64 offset) {
  static_cast<File*>(io->opaque)->pos = offset;
  return 1;
}
PHYSFS_sint64 ioTell(PHYSFS_Io* io) { return static_cast<PHYSFS_sint64>(static_cast<File*>(io->opaque)->pos); }
// short.txt claims 10 bytes, seven more than ioRead delivers, and unknown.txt reports -1 for an
// unknown length.
PHYSFS_sint64 ioLength(PHYSFS_Io* io) { return static_cast<File*>(io->opaque)->shortRead ? 10 : -1; }
PHYSFS_Io* ioDuplicate(PHYSFS_Io*) { return nullptr; }
int ioFlush(PHYSFS_Io*) { return 1; }
// Frees both the File and the PHYSFS_Io, which openRead allocated with new.
void ioDestroy(PHYSFS_Io* io) {
  delete static_cast<File*>(io->opaque);
  delete io;
}

bool known(const char* name) { return !std::strcmp(name, "short.txt") || !std::strcmp(name, "unknown.txt"); }

// Only names ending in ".tst" and opened for reading are claimed. The io it receives becomes the
// archive's opaque handle, which closeArchive later destroys.
void* openArchive(PHYSFS_Io* io, const char* name, int forWrite, int* claimed) {
  const std::size_t n = std::strlen(name);
  if (forWrite || n < 4 || std::strcmp(name + n - 4, ".tst") != 0) return nullptr;
  *claimed = 1;
  return io;
}
PHYSFS_EnumerateCallbackResult enumerate(void*, const char* dir, PHYSFS_EnumerateCallback cb, const char* origdir,
                                         void* data) {
  // Only the archive root has entries, so any subdirectory enumerates as empty. The second entry
  // is skipped if the callback stops after the first.
  if (*dir) return PHYSFS_ENUM_OK;
  if (cb(data, origdir, "short.txt") != PHYSFS_ENUM_OK) return PHYSFS_ENUM_STOP;
  cb(data, origdir, "unknown.txt");
  return PHYSFS_ENUM_OK;
}
PHYSFS_Io* openRead(void*, const char* name) {
  if (!known(name)) {
    PHYSFS_setErrorCode(PHYSFS_ERR_NOT_FOUND);
    return nullptr;
  }
  // Fields follow PHYSFS_Io's member order, and the new File sets shortRead only for short.txt.
  auto* io = new PHYSFS_Io{0, new File{!std::strcmp(name, "short.txt")}, ioRead, ioWrite, ioSeek, ioTell,
                           ioLength, ioDuplicate, ioFlush, ioDestroy};
  return io;
}
// Used for both the openWrite and openAppend slots of the archiver; remove likewise fills both
// remove and mkdir.
PHYSFS_Io* openWrite(void*, const char*) {
  PHYSFS_setErrorCode(PHYSFS_ERR_READ_ONLY);
  return nullptr;
}
int remove(void*, const char*) {
  PHYSFS_setErrorCode(PHYSFS_ERR_READ_ONLY);
  return 0;
}
// The empty name is the archive root and reads as a directory. Known files are regular, with
// filesize 10 or -1 to match ioLength. Every entry is marked read-only.
int stat(void*, const char* name, PHYSFS_Stat* st) {
  *st = PHYSFS_Stat{};
  st->readonly = 1;
  if (!*name) {
    st->filetype = PHYSFS_FILETYPE_DIRECTORY;
    return 1;
  }
  if (!known(name)) {
    PHYSFS_setErrorCode(PHYSFS_ERR_NOT_FOUND);
    return 0;
  }
  st->filetype = PHYSFS_FILETYPE_REGULAR;
  st->filesize = !std::strcmp(name, "short.txt") ? 10 : -1;
  return 1;
}
// Destroys the io given to openArchive, which is how the io passed to PHYSFS_mountIo is freed.
void closeArchive(void* opaque) {
  auto* io = static_cast<PHYSFS_Io*>(opaque);
  io->destroy(io);
}

// The slot order is a leading 0 field and the info, then openArchive, enumerate, openRead,
// openWrite, openAppend, remove, mkdir, stat and closeArchive.
const PHYSFS_Archiver archiver = {
    0,        {"TST", "misbehaving test archive", "tests", "", 0},
    openArchive, enumerate, openRead, openWrite, openWrite, remove, remove, stat, closeArchive};

}  // namespace odd

class PFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root.write("docs/shared.txt", "from the documents");
    root.write("docs/levels/doc_level.txt", "doc level");
    root.write("docs/levels/shared_level.txt", "documents copy");
    root.write("packA/both.txt", "pack a");
    root.write("packA/only_a.txt", "only in a");
    root.write("packB/both.txt", "pack b");
    root.write("outside/victim.txt", "must survive");

    ASSERT_TRUE(PHYSFS_init(nullptr));
    // The application's order: archives appended at the root, folder packs put
    // in front under their name, the documents folder at the very front.
    ASSERT_TRUE(PHYSFS_mount(testData("physfs/pack.zip").c_str(), "", 1));
    // Mounting with append set to 0 puts a folder in front. The resulting lookup order is docs,
    // then packB, then packA, then the zip.
    ASSERT_TRUE(PHYSFS_mount(root.file("packA").c_str(), "maps", 0));
    ASSERT_TRUE(PHYSFS_mount(root.file("packB").c_str(), "maps", 0));
    ASSERT_TRUE(PHYSFS_mount(docs().c_str(), "", 0));
    // mkDir and rm act only inside docs; the other mounts stay untouched.
    ASSERT_TRUE(PHYSFS_setWriteDir(docs().c_str()));

    // The class is registered before the constructor call, and the global fs it creates is used by
    // every test.
    ScriptBinding<PFileSystem>::Register(lua.L);
    // "(none)" is how run reports a chunk that returned no values.
    ASSERT_EQ(lua.run("fs = PFileSystem()"), "(none)");
  }
  void TearDown() override { PHYSFS_deinit(); }

  std::string docs() const { return root.file("docs"); }

  // Runs code; returns its results with what it wrote to stdout and stderr.
  struct Outcome {
    std::string results, out, err;
  };
  // Both captures stay active while the code runs, and their text is read before they go out of
  // scope.
  Outcome capture(const std::string& code) {
    CaptureFd err(2);
    CaptureFd out(1);
    Outcome o;
    o.results = lua.run(code);
    o.out = out.text();
    o.err = err.text();
    return o;
  }

  TempDir root;
  LuaDumpState lua;
};

TEST_F(PFileSystemTest, ObjectsPrintTheirClassAndEveryConstructorFormWorks) {
  EXPECT_EQ(lua.run("return tostring(fs):match('^PFileSystem %(.+%)$') ~= nil"), "true");
  // Both call forms give a working object, and the extra arguments 1, 2 are ignored.
  EXPECT_EQ(lua.run("return PFileSystem.new():exists('shared.txt'), PFileSystem:new(1, 2):exists('nope')"),
            "true, false");
  EXPECT_NE(lua.run("fs:exists()").find("string expected, got no value"), std::string::npos);
  // The receiver is type-checked, so a plain number in self's place raises an argument error.
  EXPECT_NE(lua.run("fs.exists(1, 'shared.txt')").find("PFileSystem expected, got number"), std::string::npos);
}

TEST_F(PFileSystemTest, ReadsTheFirstCopyOnTheSearchPath) {
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      {"shared.txt", R"("from the documents")"},                // documents beat the zip
      {"levels/shared_level.txt", R"("documents copy")"},       // also inside a folder
      {"levels/zip_only.txt", R"("zip level")"},                // only in the zip
      {"maps/both.txt", R"("pack b")"},                         // the pack put in front last wins
      {"maps/only_a.txt", R"("only in a")"},                    // the other pack still shows through
      {"/maps/both.txt", R"("pack b")"},                        // a leading slash is the root
  };
  for (const auto& c : cases) {
    // Each path is read through the search order docs, packB, packA, zip, and the first holder
    // wins.
    EXPECT_EQ(lua.run(std::string("return fs:getString('") + c.path + "')"), c.expected) << c.path;
  }
}

TEST_F(PFileSystemTest, ExistsAndIsDirectoryLookAtEveryEntry) {
  // '../outside/victim.txt' exists on disk, but a path climbing above the search path is reported
  // as missing.
  EXPECT_EQ(lua.run("return fs:exists('shared.txt'), fs:exists('levels/zip_only.txt'), fs:exists('maps/only_a.txt'),"
                    " fs:exists('missing.txt'), fs:exists('../outside/victim.txt')"),
            "true, true, true, false, false");
  // 'bin' is a directory only in the zip, and 'maps' exists only as a mount point.
  EXPECT_EQ(lua.run("return fs:isDirectory('levels'), fs:isDirectory('maps'), fs:isDirectory('bin'),"
                    " fs:isDirectory('shared.txt'), fs:isDirectory('missing')"),
            "true, true, true, false, false");
}

TEST_F(PFileSystemTest, EnumerateMergesTheSearchPath) {
  // Enumeration order is not fixed, so the names are sorted; the lambda passes the folder in as
  // the chunk's vararg.
  const char* sorted = "local t = fs:enumerate(...) table.sort(t) return t";
  auto list = [&](const char* dir) {
    return lua.run(std::string("return (function(...) ") + sorted + " end)('" + dir + "')");
  };
  EXPECT_EQ(list("levels"), R"({1="doc_level.txt",2="shared_level.txt",3="zip_only.txt"})");
  EXPECT_EQ(list("maps"), R"({1="both.txt",2="only_a.txt"})");
  // The root merges docs (levels, shared.txt), the zip (bin, levels, shared.txt) and the maps
  // mount point, listing each name once.
  EXPECT_EQ(list(""), R"({1="bin",2="levels",3="maps",4="shared.txt"})");
  EXPECT_EQ(list("missing"), "{}");
  // A missing folder and a plain file both give an empty table, not nil.
  EXPECT_EQ(list("shared.txt"), "{}");
}

TEST_F(PFileSystemTest, DofileRunsTheChunkInTheCallingState) {
  root.write("docs/scripts/two.lua", "answer = 41\nreturn answer + 1, 'two'\n");
  root.write("docs/scripts/nested.lua", "return fs:getString('maps/both.txt'), select('#', fs:dofile('scripts/two.lua'))");
  root.write("docs/scripts/none.lua", "local x = 1\n");
  EXPECT_EQ(lua.run("return fs:dofile('scripts/two.lua')"), R"(42, "two")");
  // The global set by the chunk is visible afterwards, so the chunk ran in the calling state's
  // globals.
  EXPECT_EQ(lua.run("return answer"), "41");
  // A nested dofile works from inside a dofile'd chunk: select('#') counts two.lua's two values.
  EXPECT_EQ(lua.run("return fs:dofile('scripts/nested.lua')"), R"("pack b", 2)");
  EXPECT_EQ(lua.run("return fs:dofile('scripts/none.lua')"), "(none)");
}

TEST_F(PFileSystemTest, DofileFailuresAreLoggedAndHandBackOneMessage) {
  root.write("docs/scripts/syntax.lua", "x = = 1\n");
  root.write("docs/scripts/runtime.lua", "local t = nil\nreturn t.field\n");

  Outcome syntax = capture("return fs:dofile('scripts/syntax.lua')");
  // The chunk is named by its text, so the message quotes the file, not its path.
  EXPECT_EQ(syntax.results.rfind(R"("[string \34x = = 1...\34]:1: unexpected symbol near '='")", 0), 0u)
      << syntax.results;
  // The log puts a fixed header line before the Lua message on stderr.
  EXPECT_EQ(syntax.err, "[ error ] physfs dofile error\n[ error ] [string \"x = = 1...\"]:1: unexpected symbol near '='\n");

  Outcome runtime = capture("return select('#', fs:dofile('scripts/runtime.lua')), 'after'");
  // A runtime error hands back exactly one value, the message, and the calling code continues to
  // 'after'.
  EXPECT_EQ(runtime.results, R"(1, "after")");
  EXPECT_NE(runtime.err.find("[ error ] physfs dofile error\n[ error ] [string \"local t = nil...\"]:2: attempt to index"),
            std::string::npos)
      << runtime.err;

  Outcome missing = capture("return fs:dofile('scripts/missing.lua')");
  EXPECT_EQ(missing.results, "(none)");
  // A missing file returns nothing, and logs one line instead of the two-line read error.
  EXPECT_EQ(missing.err, "[ error ] attempting dofile on nonextant file\n");

  // A folder exists but cannot be read: nothing is run or returned.
  Outcome folder = capture("return fs:dofile('levels')");
  EXPECT_EQ(folder.results, "(none)");
  EXPECT_NE(folder.err.find("[ error ] physfs read error\n[ error ] levels: "), std::string::npos) << folder.err;
}

TEST_F(PFileSystemTest, GetStringKeepsZeroBytes) {
  // The 13 bytes include leading, inner and trailing zeros and a 0xff byte.
  const std::string binary("\0head\0\0tail\xff\0", 13);
  root.write("docs/bin/blob.bin", binary);
  root.write("docs/empty.txt", "");
  EXPECT_EQ(lua.run("local s = fs:getString('bin/blob.bin') return #s, s"),
            R"(13, "\0head\0\0tail)" "\xff" R"(\0")");
  EXPECT_EQ(lua.run("return fs:getString('bin/zeros.bin')"), R"("a\0b\0\0c")");  // from the zip
  EXPECT_EQ(lua.run("return fs:getString('empty.txt')"), R"("")");

  Outcome missing = capture("return fs:getString('nothing.txt')");
  EXPECT_EQ(missing.results, "(none)");
  EXPECT_EQ(missing.err, "[ error ] attempting dofile on nonextant file\n");
  Outcome folder = capture("return fs:getString('maps')");
  EXPECT_EQ(folder.results, "(none)");
  EXPECT_NE(folder.err.find("physfs read error"), std::string::npos);
}

// Files that cannot be read in full return nothing, and the log says why.
TEST_F(PFileSystemTest, UnreadableFilesReturnNothingAndSayWhy) {
  // The archiver must be registered before mountIo so that "odd.tst" can be claimed.
  ASSERT_TRUE(PHYSFS_registerArchiver(&odd::archiver)) << PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
  // The archive itself is never read; its io is only handed back to close.
  // (Not PHYSFS_mountMemory: this library version leaks its memory io.)
  ASSERT_TRUE(PHYSFS_mountIo(odd::openRead(nullptr, "short.txt"), "odd.tst", "odd", 1))
      << PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
  // A zip member whose compressed data is damaged.
  tavotest::ZipWriter zip;
  zip.add("damaged.txt", std::string(4000, 'q'));
  zip.save(root.file("damaged.zip"));
  std::string bytes = tavotest::readFile(root.file("damaged.zip"));
  // The zip still mounts, because only member data is overwritten, so the damage shows up only
  // when the member is read.
  for (std::size_t i = 45; i < 60; ++i) bytes[i] = char(0xff);  // inside the member's deflate stream
  root.write("damaged.zip", bytes);
  ASSERT_TRUE(PHYSFS_mount(root.file("damaged.zip").c_str(), "zip", 1));
  // Longer than the longest Lua string (a sparse file: nothing is written).
  stdfs::resize_file([&] {
    root.write("docs/huge.bin", "");
    return root.file("docs/huge.bin");
  }(), (std::uintmax_t(1) << 31));

  // Both files exist even though neither can be read in full.
  EXPECT_EQ(lua.run("return fs:exists('odd/short.txt'), fs:exists('odd/unknown.txt')"), "true, true");
  const struct {
    const char* path;
    const char* reason;
  } cases[] = {
      {"odd/short.txt", "the file ended before its length"},
      {"odd/unknown.txt", "its length is unknown"},
      {"zip/damaged.txt", "corrupted"},
      {"huge.bin", "too large for a Lua string"},
      {"levels", "not a file"},
  };
  for (const auto& c : cases) {
    for (const char* method : {"getString", "dofile"}) {
      SCOPED_TRACE(std::string(method) + " " + c.path);
      Outcome o = capture(std::string("return fs:") + method + "('" + c.path + "')");
      EXPECT_EQ(o.results, "(none)");
      // getString and dofile log the same two lines, naming the path and the reason.
      EXPECT_EQ(o.err, std::string("[ error ] physfs read error\n[ error ] ") + c.path + ": " + c.reason + "\n");
    }
  }
}

TEST_F(PFileSystemTest, MkDirAndRmWorkInTheDocumentsFolder) {
  // mkDir creates the intermediate 'saves' folder too, and prints nothing on success.
  Outcome made = capture("return fs:mkDir('saves/first')");
  EXPECT_EQ(made.results, "(none)");
  EXPECT_EQ(made.out, "");
  EXPECT_TRUE(stdfs::is_directory(docs() + "/saves/first"));
  EXPECT_EQ(capture("fs:mkDir('saves/first')").out, "");  // already there: fine

  // Deleting the documents copy lets the zip's copy show through.
  Outcome removed = capture("fs:rm('shared.txt') return fs:getString('shared.txt')");
  EXPECT_EQ(removed.out, "");
  EXPECT_EQ(removed.results, R"("from the zip")");
  EXPECT_FALSE(stdfs::exists(docs() + "/shared.txt"));
  EXPECT_EQ(capture("fs:rm('saves/first')").out, "");
  EXPECT_FALSE(stdfs::exists(docs() + "/saves/first"));

  // Failure texts come from PhysFS's own messages, so the expected lines are built from
  // getErrorByCode.
  const std::string notFound = PHYSFS_getErrorByCode(PHYSFS_ERR_NOT_FOUND);
  EXPECT_EQ(capture("fs:rm('missing.txt')").out, "errored: " + notFound + "\n");
  // Only the write directory is written: the zip's and the packs' files stay.
  EXPECT_EQ(capture("fs:rm('levels/zip_only.txt')").out, "errored: " + notFound + "\n");
  EXPECT_EQ(capture("fs:rm('maps/both.txt')").out, "errored: " + notFound + "\n");
  EXPECT_EQ(lua.run("return fs:getString('levels/zip_only.txt'), fs:getString('maps/both.txt')"),
            R"("zip level", "pack b")");
  // docs/levels still holds files, so removing it fails.
  EXPECT_EQ(capture("fs:rm('levels')").out, std::string("errored: ") + PHYSFS_getErrorByCode(PHYSFS_ERR_DIR_NOT_EMPTY) + "\n");

  root.write("docs/blocker", "a file");
  // A file named blocker stands where a folder is needed. Only the message prefix is checked,
  // since the reason comes from the platform.
  EXPECT_EQ(capture("fs:mkDir('blocker/sub')").out.rfind("error making directory: ", 0), 0u);
}

TEST_F(PFileSystemTest, PathsOutsideTheDocumentsFolderAreRefused) {
  // Every refused path prints two lines, one from mkDir and one from rm, and both carry the
  // bad-filename message.
  const std::string refused =
      std::string("error making directory: ") + PHYSFS_getErrorByCode(PHYSFS_ERR_BAD_FILENAME) + "\n" +
      "errored: " + PHYSFS_getErrorByCode(PHYSFS_ERR_BAD_FILENAME) + "\n";
  // The paths cover parent references, absolute roots, the empty path, ".", a backslash and a
  // drive letter.
  const char* paths[] = {"../outside",  "../outside/victim.txt", "..",       "levels/../../outside",
                         "/outside",    "/",                     "",         ".",
                         "levels/..",   "levels/./doc_level.txt", "a\\b",    "c:/x"};
  auto check = [&](const char* path) {
    const auto before = snapshot(root.path());
    // Lua long brackets pass backslashes through unchanged.
    Outcome o = capture(std::string("fs:mkDir([[") + path + "]]) fs:rm([[" + path + "]])");
    EXPECT_EQ(o.results, "(none)") << path;
    EXPECT_EQ(o.out, refused) << "path: '" << path << "'";
    EXPECT_EQ(snapshot(root.path()), before) << "path: '" << path << "'";
  };
  for (const char* p : paths) check(p);

  // With the documents folder empty, a path naming the folder itself would
  // remove it.
  stdfs::remove_all(docs());
  stdfs::create_directory(docs());
  for (const char* p : {"", "/", "levels/..", "x/.."}) check(p);
  EXPECT_TRUE(stdfs::is_directory(docs()));
}

}  // namespace
