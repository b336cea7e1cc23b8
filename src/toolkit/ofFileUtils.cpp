/*
 * Wraps POSIX descriptors and std::filesystem for reading files and listing folders.
 * ofOpenRegularFile holds the new descriptor in an ofFileDescriptor, so every early return closes
 * it, and hands it out with release only after the checks pass. ofReadRegularFile opens through
 * it, sizes the buffer from the checked size and fills it with ofReadFileAt. ofDirectory rebuilds
 * its sorted ofFile list on each listDir.
 */
#include "toolkit/ofFileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <new>

namespace fs = std::filesystem;

namespace {
std::string lower(std::string s) {
  // The unsigned char parameter keeps tolower's argument in range for bytes above 127.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}
}  // namespace

void ofFileDescriptor::reset(int f) {
  // A negative value marks an empty holder, so reset on one closes nothing.
  if (fd >= 0) close(fd);
  fd = f;
}

int ofFileDescriptor::release() {
  const int f = fd;
  fd = -1;
  return f;
}

int ofOpenRegularFile(const std::string& path, int& error, std::size_t* size) {
  ofFileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.fd < 0) {
    error = errno;
    return -1;
  }
  struct stat st {};
  if (fstat(file.fd, &st) != 0) {
    error = errno;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    error = ofNotARegularFile;
    return -1;
  }
  if (size) *size = std::size_t(st.st_size);
  return file.release();
}

int ofReadFileAt(int fd, void* out, std::size_t size, std::size_t offset) {
  auto* bytes = static_cast<unsigned char*>(out);
  std::size_t done = 0;
  while (done < size) {
    // Each pass asks only for what is left: for size 10, a first read of 6 makes the next ask for
    // 4 at offset + 6.
    const ssize_t n = pread(fd, bytes + done, size - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ofFileEndedEarly;
    done += std::size_t(n);
  }
  return 0;
}

int ofReadRegularFile(const std::string& path, std::vector<uint8_t>& out) {
  out.clear();
  int error = 0;
  std::size_t size = 0;
  const ofFileDescriptor file(ofOpenRegularFile(path, error, &size));
  const int fd = file.fd;
  if (fd < 0) return error;
  try {
    out.resize(size);
  } catch (const std::bad_alloc&) {
    error = ENOMEM;
  }
  if (!error) error = ofReadFileAt(fd, out.data(), out.size(), 0);
  // The size came from fstat, so reaching end of file here means the file shrank after it was
  // checked.
  if (error == ofFileEndedEarly) error = EIO;  // cut short while being read
  // Swapping with an empty vector frees the buffer's capacity, which clear would keep.
  if (error) std::vector<uint8_t>().swap(out);
  return error;
}

std::string ofFile::getFileName() const {
  std::string p = path_;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return fs::path(p).filename().string();
}

std::string ofFile::getBaseName() const {
  std::string name = getFileName();
  auto dot = name.find_last_of('.');
  // A leading dot is not an extension: ".config" stays whole and "a.tar.gz" gives "a.tar".
  return (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
}

std::string ofFile::getExtension() const {
  std::string name = getFileName();
  auto dot = name.find_last_of('.');
  return (dot == std::string::npos || dot == 0) ? std::string() : name.substr(dot + 1);
}

std::string ofFile::getAbsolutePath() const {
  std::error_code ec;
  auto abs = fs::absolute(path_, ec);
  return ec ? path_ : abs.lexically_normal().string();
}

bool ofFile::isDirectory() const {
  std::error_code ec;
  return fs::is_directory(path_, ec);
}

bool ofFile::exists() const {
  std::error_code ec;
  return fs::exists(path_, ec);
}

void ofDirectory::allowExt(const std::string& extension) { extensions_.push_back(lower(extension)); }

std::size_t ofDirectory::listDir(const std::string& path) {
  files_.clear();
  std::error_code ec;
  std::vector<std::string> found;
  // An error opening the folder or advancing stops the loop and keeps whatever was found so far.
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    const auto& entry = *it;
    if (!extensions_.empty()) {
      std::error_code fec;
      if (!entry.is_regular_file(fec)) continue;
      std::string ext = lower(ofFile(entry.path().string()).getExtension());
      // Both sides are lowercased and compared without the dot, as getExtension gives it, so
      // allowExt("PNG") matches "x.png".
      if (std::find(extensions_.begin(), extensions_.end(), ext) == extensions_.end()) continue;
    }
    found.push_back(entry.path().string());
  }
  // Sorting is on the full path strings byte by byte, so "B.png" comes before "a.png".
  std::sort(found.begin(), found.end());
  for (auto& f : found) files_.emplace_back(f);
  return files_.size();
}
