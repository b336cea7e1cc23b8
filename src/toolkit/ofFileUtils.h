#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Owns a file descriptor (a file, a socket): closed when the holder goes.
struct ofFileDescriptor {
  int fd = -1;
  explicit ofFileDescriptor(int f = -1) : fd(f) {}
  ~ofFileDescriptor() { reset(); }
  ofFileDescriptor(const ofFileDescriptor&) = delete;
  ofFileDescriptor& operator=(const ofFileDescriptor&) = delete;
  // Closes the one held and holds f.
  void reset(int f = -1);
  // Lets go of it without closing it.
  int release();
};

// What the two below give for a path that is there but is no regular file.
constexpr int ofNotARegularFile = -1;

// Opens a regular file for reading (close-on-exec, never as the controlling
// terminal). The file is opened without blocking, so a named pipe, a socket or
// a device is refused at once instead of waiting for a writer (or never
// ending); reading a regular file is not affected. Returns the descriptor, or -1 with error set to
// ofNotARegularFile or to the system's error number; size, when given,
// receives the file's size as it was checked.
int ofOpenRegularFile(const std::string& path, int& error, std::size_t* size = nullptr);

// What ofReadFileAt gives when the file ends before the bytes asked for.
constexpr int ofFileEndedEarly = -2;

// Reads exactly size bytes of the open file from offset on, an interrupted
// read tried again. Returns 0, ofFileEndedEarly, or the system's error number.
int ofReadFileAt(int fd, void* out, std::size_t size, std::size_t offset);

// Reads the whole of a regular file, opened as above, into out. Returns 0,
// ofNotARegularFile, or the system's error number when the file cannot be
// opened or read.
int ofReadRegularFile(const std::string& path, std::vector<uint8_t>& out);

class ofFile {
 public:
  ofFile() = default;
  explicit ofFile(const std::string& path) : path_(path) {}
  const std::string& path() const { return path_; }
  std::string getFileName() const;
  // The file name without its last extension: "maps.old" -> "maps".
  std::string getBaseName() const;
  std::string getExtension() const;
  std::string getAbsolutePath() const;
  bool isDirectory() const;
  bool exists() const;

 private:
  std::string path_;
};

// Lists one folder, sorted by name; an extension filter keeps only regular
// files with one of the allowed extensions.
class ofDirectory {
 public:
  void allowExt(const std::string& extension);
  std::size_t listDir(const std::string& path);
  std::size_t size() const { return files_.size(); }
  std::string getName(std::size_t i) const { return files_.at(i).getFileName(); }
  const ofFile& getFile(std::size_t i) const { return files_.at(i); }
  bool isDirectory(std::size_t i) const { return files_.at(i).isDirectory(); }

 private:
  std::vector<std::string> extensions_;
  std::vector<ofFile> files_;
};
