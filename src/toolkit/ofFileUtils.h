#pragma once
#include <string>
#include <vector>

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
