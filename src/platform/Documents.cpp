/*
 * Picks the documents folder: the one set from the command line, else under XDG_DATA_HOME, else
 * under HOME, else under the current directory.
 */
#include "platform/Documents.h"

#include <cstdlib>
#include <filesystem>

namespace {
std::string chosen;

std::string defaultDir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg) return std::string(xdg) + "/tavo/Documents";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/share/tavo/Documents";
}
}  // namespace

void setDocumentsDirectory(const std::string& dir) { chosen = dir; }

std::string documentsDirectory() {
  std::string dir = chosen.empty() ? defaultDir() : chosen;
  std::error_code ec;
  // The folder is created on every call; a failure is ignored here.
  std::filesystem::create_directories(dir, ec);
  auto abs = std::filesystem::absolute(dir, ec);
  // When the absolute path cannot be formed, the folder is returned as it was given.
  std::string out = ec ? dir : abs.lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string documentsPathWithSlash() {
  // Appending the component "/" to a path gives the path with one trailing slash.
  std::string dir = documentsDirectory();
  // The root already ends in a slash, so it is not doubled.
  return dir == "/" ? dir : dir + "/";
}
