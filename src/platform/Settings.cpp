/*
 * Loads settings.conf from the documents folder into a name-to-value map and answers lookups, with
 * the environment taking precedence. loadSettingsFile reads the file with type and size checks and
 * parses it outside the lock. It then swaps the result in under settingsMutex, so settingValue
 * never sees a half-built map.
 */
#include "platform/Settings.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

#include "platform/Documents.h"
#include "platform/SystemLog.h"
#include "toolkit/ofFileUtils.h"

namespace {
constexpr std::size_t kMaxFileSize = std::size_t(1) << 20;

std::mutex settingsMutex;
// The transparent comparator lets lookups take other string types without building a std::string.
std::map<std::string, std::string, std::less<>> fileSettings;  // under settingsMutex

std::string_view trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  // Trims spaces and tabs on both ends: "  a b \t" becomes "a b"; all blanks give an empty view.
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::map<std::string, std::string, std::less<>> parse(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::map<std::string, std::string, std::less<>> out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline is consumed whole.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = trimmed(line.substr(0, eq));
    // Only the first "=" splits, so "A = b = c" gives A → "b = c"; emplace keeps the first line of
    // a repeated name, and an empty name is skipped.
    if (!name.empty()) out.emplace(name, trimmed(line.substr(eq + 1)));
  }
  return out;
}

// Reads the file into text. False with why it was refused, or with why
// empty when there is no file.
bool readSmallRegularFile(const std::string& path, std::string& text, std::string& why) {
  int error = 0;
  std::size_t size = 0;
  const ofFileDescriptor file(ofOpenRegularFile(path, error, &size));
  if (file.fd < 0) {
    if (error == ofNotARegularFile)
      why = "not a regular file";
    else if (error != ENOENT)
      why = std::strerror(error);
    return false;
  }
  if (size > kMaxFileSize) why = "larger than 1 MiB";
  // Up to one byte past the limit: a file that grew meanwhile is refused too.
  text.resize(why.empty() ? kMaxFileSize + 1 : 0);
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = read(file.fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) why = std::strerror(errno);
    if (n <= 0) break;
    got += std::size_t(n);
  }
  text.resize(got);
  // Example: a file reported at 1 MiB that grew before the read fills all kMaxFileSize + 1 bytes,
  // so got exceeds the limit and it is refused.
  if (why.empty() && got > kMaxFileSize) why = "larger than 1 MiB";
  return why.empty();
}
}  // namespace

std::string settingValue(const std::string& name) {
  // A variable that is set but empty does not count; the file's value is used then.
  if (const char* env = std::getenv(name.c_str()); env && *env) return env;
  std::lock_guard<std::mutex> guard(settingsMutex);
  const auto it = fileSettings.find(name);
  return it == fileSettings.end() ? std::string() : it->second;
}

void loadSettingsFile() {
  const std::string path = documentsDirectory() + "/settings.conf";
  std::string text, why;
  std::map<std::string, std::string, std::less<>> read;
  // A missing or refused file leaves read empty, so the swap also forgets what an earlier call
  // read.
  if (readSmallRegularFile(path, text, why))
    read = parse(text);
  else if (!why.empty())
    NSLog("settings: %s refused (%s): the environment alone is used", path.c_str(), why.c_str());
  std::lock_guard<std::mutex> guard(settingsMutex);
  fileSettings.swap(read);
}
