#include "toolkit/ofFileUtils.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace fs = std::filesystem;

namespace {
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}
}  // namespace

std::string ofFile::getFileName() const {
  std::string p = path_;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return fs::path(p).filename().string();
}

std::string ofFile::getBaseName() const {
  std::string name = getFileName();
  auto dot = name.find_last_of('.');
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
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    const auto& entry = *it;
    if (!extensions_.empty()) {
      std::error_code fec;
      if (!entry.is_regular_file(fec)) continue;
      std::string ext = lower(ofFile(entry.path().string()).getExtension());
      if (std::find(extensions_.begin(), extensions_.end(), ext) == extensions_.end()) continue;
    }
    found.push_back(entry.path().string());
  }
  std::sort(found.begin(), found.end());
  for (auto& f : found) files_.emplace_back(f);
  return files_.size();
}
