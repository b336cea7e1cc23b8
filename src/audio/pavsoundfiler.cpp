/*
 * Gives Pd a "pavsoundfiler" class whose read message fills arrays with the samples of a file from
 * the PhysFS virtual file system. parseArgs turns the message into a ReadArgs, the named arrays
 * are looked up as Targets, and PhysfsSource adapts the open file to soundfile::Source so
 * parseHeader can place it at the first sample. The arrays may then be resized to the frames left,
 * readFrames decodes them block by block with channel c going to array c, and what was not filled
 * is zeroed. The outlet gets the frame count, or 0 on any failure.
 */
#include "audio/pavsoundfiler.h"

#include <physfs.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/SoundFileHeader.h"
#include "toolkit/ofTruncate.h"

extern "C" {
#include "m_pd.h"
}

namespace {

t_class* pavsoundfiler_class = nullptr;

// Holds only the Pd object header: a read keeps nothing from one message to the next.
struct t_pavsoundfiler {
  t_object x_obj;
};

// Cap in frames on the length a resize may give the arrays, unless -maxsize sets another.
constexpr int64_t kDefaultMaxSize = 4000000;

std::string physfsText(PHYSFS_ErrorCode code) { return PHYSFS_getErrorByCode(code); }

// A file of the virtual file system. Error texts come from the failing call
// itself, never from an older error left behind.
class PhysfsSource : public soundfile::Source {
 public:
  ~PhysfsSource() override { close(); }

  // False with error() set when the name is missing, a directory or unreadable.
  bool open(const char* name) {
    // A patch may load before the packs are mounted: nothing to read yet.
    if (!PHYSFS_isInit()) return fail(PHYSFS_ERR_NOT_INITIALIZED);
    // Reading the code also clears it, so note() below sees only what the following calls set.
    PHYSFS_getLastErrorCode();  // drop whatever an earlier call left
    PHYSFS_Stat st;
    if (!PHYSFS_stat(name, &st)) return fail(PHYSFS_ERR_NOT_FOUND);
    if (st.filetype == PHYSFS_FILETYPE_DIRECTORY) return fail(PHYSFS_ERR_NOT_A_FILE);
    file_ = PHYSFS_openRead(name);
    if (!file_) return fail(PHYSFS_ERR_NOT_FOUND);
    return true;
  }
  void close() {
    if (file_) PHYSFS_close(file_);
    file_ = nullptr;
  }
  const std::string& error() const { return error_; }

  int64_t read(void* dst, int64_t n) override {
    PHYSFS_getLastErrorCode();
    const PHYSFS_sint64 got = PHYSFS_readBytes(file_, dst, static_cast<PHYSFS_uint64>(n));
    // A short count or -1 both record an error: the library's own code when it set one, else
    // past-end-of-file.
    if (got < n) note(PHYSFS_ERR_PAST_EOF);
    return got;
  }
  bool seek(int64_t pos) override {
    PHYSFS_getLastErrorCode();
    // Negative positions are refused here, before the cast to the unsigned type would turn them
    // into huge ones.
    if (pos < 0 || PHYSFS_seek(file_, static_cast<PHYSFS_uint64>(pos)) == 0) {
      note(PHYSFS_ERR_PAST_EOF);
      return false;
    }
    return true;
  }
  int64_t tell() override { return PHYSFS_tell(file_); }
  int64_t length() override { return PHYSFS_fileLength(file_); }
  std::string lastError() override { return error_; }

 private:
  // The failing call's own error, else the fallback.
  void note(PHYSFS_ErrorCode fallback) {
    PHYSFS_ErrorCode code = PHYSFS_getLastErrorCode();
    error_ = physfsText(code != PHYSFS_ERR_OK ? code : fallback);
  }
  bool fail(PHYSFS_ErrorCode fallback) {
    note(fallback);
    return false;
  }

  PHYSFS_File* file_ = nullptr;
  std::string error_;
};

struct Target {
  t_garray* array = nullptr;
  t_word* vec = nullptr;  // null for an array that is not a plain float array
  int size = 0;
};

struct ReadArgs {
  int64_t skip = 0;
  bool resize = false;
  int64_t maxSize = kDefaultMaxSize;
  int64_t rawHeader = -1;  // -1: detect the header
  soundfile::Layout raw;
  // The file name, then the arrays in order; array i receives the file's channel i.
  t_symbol* file = nullptr;
  std::vector<t_symbol*> arrays;
};

bool isFloat(const t_atom& a) { return a.a_type == A_FLOAT; }
bool isSymbol(const t_atom& a) { return a.a_type == A_SYMBOL; }
int64_t whole(const t_atom& a) { return truncToInt(atom_getfloat(&a)); }

bool parseArgs(int argc, t_atom* argv, ReadArgs& out) {
  // Flags are read only while the next atom is a symbol starting with '-'; an unknown flag or a
  // bad value fails the whole message. Example: read -skip 100 -resize a.wav l r gives skip 100,
  // resize on, file a.wav and arrays l and r.
  while (argc > 0 && isSymbol(*argv) && argv->a_w.w_symbol->s_name[0] == '-') {
    const char* flag = argv->a_w.w_symbol->s_name;
    if (!std::strcmp(flag, "-skip")) {
      if (argc < 2 || !isFloat(argv[1]) || (out.skip = whole(argv[1])) < 0) return false;
      argc -= 2, argv += 2;
    } else if (!std::strcmp(flag, "-resize")) {
      out.resize = true;
      argc -= 1, argv += 1;
    } else if (!std::strcmp(flag, "-maxsize")) {
      if (argc < 2 || !isFloat(argv[1]) || (out.maxSize = whole(argv[1])) < 0) return false;
      // -maxsize turns resizing on, since the cap is applied only when the arrays are resized.
      out.resize = true;
      argc -= 2, argv += 2;
    } else if (!std::strcmp(flag, "-raw")) {
      if (argc < 5 || !isFloat(argv[1]) || !isFloat(argv[2]) || !isFloat(argv[3]) || !isSymbol(argv[4]))
        return false;
      out.rawHeader = whole(argv[1]);
      out.raw.channels = static_cast<int>(whole(argv[2]));
      out.raw.bytesPerSample = static_cast<int>(whole(argv[3]));
      const char endian = argv[4].a_w.w_symbol->s_name[0];
      if (out.rawHeader < 0 || out.raw.channels < 1 || out.raw.channels > soundfile::kMaxChannels ||
          out.raw.bytesPerSample < 2 || out.raw.bytesPerSample > 4)
        return false;
      // Only the first letter of the endian symbol counts; n picks the byte order of the host.
      if (endian == 'b')
        out.raw.bigEndian = true;
      else if (endian == 'l')
        out.raw.bigEndian = false;
      else if (endian == 'n')
        out.raw.bigEndian = std::endian::native == std::endian::big;
      else
        return false;
      argc -= 5, argv += 5;
    } else {
      return false;
    }
  }
  // What is left must be the file and 1 to kMaxChannels array names, all of them symbols.
  if (argc < 2 || argc > soundfile::kMaxChannels + 1) return false;
  for (int i = 0; i < argc; ++i)
    if (!isSymbol(argv[i])) return false;
  out.file = argv[0].a_w.w_symbol;
  for (int i = 1; i < argc; ++i) out.arrays.push_back(argv[i].a_w.w_symbol);
  return true;
}

void pavsoundfiler_read(t_pavsoundfiler* x, t_symbol*, int argc, t_atom* argv) {
  t_outlet* out = x->x_obj.ob_outlet;
  ReadArgs args;
  if (!parseArgs(argc, argv, args)) {
    pd_error(x, "usage: read [flags] filename tablename...");
    post("flags: -skip <n> -resize -maxsize <n> ...");
    post("-raw <headerbytes> <channels> <bytespersamp> <endian (b, l, or n)>.");
    outlet_float(out, 0);
    return;
  }
  const char* filename = args.file->s_name;
  const bool exists = PHYSFS_isInit() && PHYSFS_exists(filename) != 0;
  // Only a log line; whether the read goes on is decided by open below.
  std::printf(exists ? "file exists: %s\n" : "file doesn't: %s\n", filename);
  std::fflush(stdout);

  std::vector<Target> targets(args.arrays.size());
  bool resize = args.resize;
  int64_t target = 0;
  int previousSize = -1;
  // A missing array fails the read. target ends as the length of the last usable array; a length
  // that differs from the one before turns resizing on, so without resizing all usable arrays
  // share one length.
  for (std::size_t i = 0; i < args.arrays.size(); ++i) {
    Target& t = targets[i];
    t.array = reinterpret_cast<t_garray*>(pd_findbyclass(args.arrays[i], garray_class));
    if (!t.array) {
      pd_error(x, "%s: no such table", args.arrays[i]->s_name);
      outlet_float(out, 0);
      return;
    }
    if (!garray_getfloatwords(t.array, &t.size, &t.vec)) {
      // Reported and left alone for the rest of the read.
      pd_error(nullptr, "%s: bad template for tabwrite", args.arrays[i]->s_name);
      t.vec = nullptr;
      t.size = 0;
      continue;
    }
    if (previousSize >= 0 && t.size != previousSize && !resize) {
      post("pavsoundfiler_read: arrays have different lengths; resizing...");
      resize = true;
    }
    previousSize = t.size;
    target = t.size;
  }

  PhysfsSource file;
  if (!file.open(filename)) {
    pd_error(x, "pavsoundfiler_read: %s: %s", filename, file.error().c_str());
    outlet_float(out, 0);
    return;
  }
  soundfile::Layout layout = args.raw;
  // layout starts from the -raw values, which parseHeader uses as given when rawHeader >= 0;
  // otherwise it detects the format and replaces them.
  const soundfile::ParseResult parsed = soundfile::parseHeader(file, args.rawHeader, args.skip, layout);
  if (!parsed.ok()) {
    // Only a too-short file comes with the read's error text; it is written to stdout as well.
    if (parsed.status == soundfile::Status::shortFile) {
      std::printf("error: %s", parsed.detail.c_str());
      std::fflush(stdout);
    }
    const std::string why = parsed.status == soundfile::Status::seekFailed ? parsed.detail
                                                                            : "unknown or bad header format";
    pd_error(x, "pavsoundfiler_read: %s: %s", filename, why.c_str());
    outlet_float(out, 0);
    return;
  }
  const int frameSize = layout.frameSize();

  if (resize) {
    // The position is already past the header and the skipped frames.
    const int64_t position = file.tell();
    const int64_t length = file.length();
    if (position < 0 || length < 0) {
      pd_error(x, "lseek failed");
      outlet_float(out, 0);
      return;
    }
    std::printf("channels: %i bytespersamp: %i", layout.channels, layout.bytesPerSample);
    std::fflush(stdout);
    // Example: 16-bit stereo (frameSize 4) at position 44 in an 88244-byte file gives 22050
    // frames; maxSize and the sample chunk's byte limit can lower that.
    int64_t frames = (length - position) / frameSize;
    if (frames > args.maxSize) {
      pd_error(x, "pavsoundfiler_read: truncated to %ld elements", static_cast<long>(args.maxSize));
      frames = args.maxSize;
    }
    frames = std::min(frames, layout.byteLimit / frameSize);
    for (Target& t : targets) {
      if (!t.vec) continue;
      garray_resize_long(t.array, static_cast<long>(frames));
      // Marks the array's contents as not saved with the patch.
      garray_setsaveit(t.array, 0);
      // Resizing can move the storage, so vec and size are fetched again and checked against the
      // frames asked for.
      garray_getfloatwords(t.array, &t.size, &t.vec);
      if (t.size != frames) {
        pd_error(x, "resize failed");
        outlet_float(out, 0);
        return;
      }
    }
    target = frames;
  }

  // With no usable array, or a last one of length 0, the read runs to the end of the sample data;
  // nothing is stored, but the count is still reported.
  if (target == 0) target = soundfile::kUnbounded;
  // The byte limit of the sample data, in whole frames, caps every read.
  target = std::min(target, layout.byteLimit / frameSize);

  // File channels beyond the arrays are skipped; arrays beyond the file's channels get no samples.
  const int channels = std::min<int>(layout.channels, static_cast<int>(targets.size()));
  const int64_t framesRead =
      soundfile::readFrames(file, layout, target, [&](const uint8_t* block, int64_t frames, int64_t first) {
        for (int c = 0; c < channels; ++c) {
          const Target& t = targets[static_cast<std::size_t>(c)];
          if (!t.vec) continue;
          // first is the frame index of the block's first frame; n stops at the array's end, so a
          // longer file cannot write past it.
          const int64_t n = std::min<int64_t>(frames, t.size - first);
          // Frames are interleaved, so channel c's sample sits c samples into each frame. Example:
          // 24-bit stereo has frameSize 6, so channel 1 is read at bytes 3, 9 and 15 of the block.
          const uint8_t* p = block + c * layout.bytesPerSample;
          for (int64_t j = 0; j < n; ++j, p += frameSize) t.vec[first + j].w_float = soundfile::decodeSample(p, layout);
        }
      });

  for (std::size_t c = 0; c < targets.size(); ++c) {
    Target& t = targets[c];
    if (!t.vec) continue;
    // Arrays with no file channel are zeroed whole, the others from the last frame read, so old
    // contents past a short file do not remain.
    const int64_t from = static_cast<int>(c) < layout.channels ? std::min<int64_t>(framesRead, t.size) : 0;
    for (int64_t j = from; j < t.size; ++j) t.vec[j].w_float = 0;
    garray_redraw(t.array);
  }
  file.close();
  // The count is of frames read from the file, before any array's length limits what was stored.
  outlet_float(out, static_cast<t_float>(framesRead));
}

void* pavsoundfiler_new() {
  auto* x = reinterpret_cast<t_pavsoundfiler*>(pd_new(pavsoundfiler_class));
  // The single float outlet carries each read's result.
  outlet_new(&x->x_obj, &s_float);
  return x;
}

}  // namespace

void pavsoundfiler_setup() {
  if (pavsoundfiler_class) return;  // Pd lives for the whole process
  pavsoundfiler_class = class_new(gensym("pavsoundfiler"), reinterpret_cast<t_newmethod>(pavsoundfiler_new), nullptr,
                                  sizeof(t_pavsoundfiler), CLASS_DEFAULT, A_NULL);
  // read takes its atoms as a raw list so parseArgs can handle any number of flags.
  class_addmethod(pavsoundfiler_class, reinterpret_cast<t_method>(pavsoundfiler_read), gensym("read"), A_GIMME,
                  A_NULL);
}
