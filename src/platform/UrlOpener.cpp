/*
 * A URL is percent-escaped, then refused unless its scheme is http, https or mailto. An accepted
 * one goes to the test recorder when one is set, to the log when there is no display, and
 * otherwise to xdg-open started by spawnDetached.
 */
#include "platform/UrlOpener.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/SystemLog.h"
#include "toolkit/ofAppRunner.h"

extern char** environ;

namespace {

std::mutex recorderMutex;
std::function<void(const std::string&)>& recorder() {
  static std::function<void(const std::string&)> r;
  return r;
}

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool allowedScheme(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string scheme;
  // The scheme is compared in lower case, so "HTTPS:" passes.
  for (char c : url.substr(0, colon)) scheme += char(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

bool haveDisplay() {
  const ofAppSDLWindow* w = ofGetWindowPtr();
  return w && !w->isHeadless();
}

}  // namespace

std::string urlForOpening(std::string_view text) {
  const auto nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // For example "a b" becomes "a%20b" and "%zz" becomes "%25zz", while a valid escape like "%2F"
    // stays as it is.
    const bool escape = c <= 0x20 || c >= 0x7f || std::strchr("\"<>\\^`{|}", c) != nullptr ||
                        (c == '%' && !(i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])));
    if (escape) {
      static const char hex[] = "0123456789ABCDEF";
      out += '%';
      // High nibble, then low nibble: a space (0x20) gives "%20".
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += char(c);
    }
  }
  // Checked after escaping, on the text before the first colon.
  return allowedScheme(out) ? out : std::string();
}

bool openUrlOutside(std::string_view text) {
  const std::string url = urlForOpening(text);
  if (url.empty()) {
    NSLog("openUrl: refused (only http, https and mailto URLs open)");
    return false;
  }
  {
    // The lock stays held while the recorder runs.
    std::lock_guard<std::mutex> lock(recorderMutex);
    if (recorder()) {
      recorder()(url);
      return true;
    }
  }
  if (!haveDisplay()) {
    NSLog("openUrl: %s (no display: not opened)", url.c_str());
    return true;
  }
  std::string why;
  if (!spawnDetached({"xdg-open", url}, why)) {
    NSLog("openUrl: could not start xdg-open: %s", why.c_str());
    return false;
  }
  return true;
}

void setUrlRecorderForTesting(std::function<void(const std::string&)> r) {
  std::lock_guard<std::mutex> lock(recorderMutex);
  recorder() = std::move(r);
}

bool spawnDetached(const std::vector<std::string>& args, std::string& why) {
  if (args.empty()) {
    why = "no program";
    return false;
  }
  std::vector<char*> argv;
  // posix_spawnp takes char* pointers but does not write through them; the strings outlive the
  // call.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    why = std::strerror(rc);
    return false;
  }
  // The detached thread waits for the child, retrying on EINTR, so the ended process is reaped
  // without the caller waiting.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}
