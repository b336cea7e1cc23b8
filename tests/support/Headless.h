#pragma once
#include <lua.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/ofMain.h"

namespace tavotest {

struct RGBA {
  uint8_t r, g, b, a;
};

inline bool same(RGBA a, RGBA b, int tolerance = 2) {
  auto near = [&](int x, int y) { return x - y <= tolerance && y - x <= tolerance; };
  return near(a.r, b.r) && near(a.g, b.g) && near(a.b, b.b) && near(a.a, b.a);
}
inline std::string str(RGBA p) {
  return std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + "," + std::to_string(p.a);
}

// Drives the real run loop headless, one frame at a time. One offscreen
// window (and GL context) per test process, opened on first use.
class Headless {
 public:
  static Headless& instance();

  void start(ofBaseApp* app);  // the app's setup, with the clock started
  void frame(int count = 1);   // events, update, draw
  void finish();               // ends as a window close does

  // Input through SDL's event queue, so the same translation as a real window.
  void mouseDown(int x, int y, int clicks = 1);
  void mouseMove(int x, int y);
  void mouseUp(int x, int y);
  void key(int sdlKeycode, bool down);
  void focus(bool gained);
  void pump();  // deliver queued events without running a frame

  // Pixels of the bound read framebuffer, origin top left like the window;
  // fbHeight is the framebuffer's height when it is not the window.
  RGBA pixel(int x, int y, int fbHeight = -1);
  std::vector<uint8_t> readPixels(int x, int y, int w, int h, int fbHeight = -1);

  ofAppSDLWindow& window() { return window_; }

 private:
  Headless();
  ofAppSDLWindow window_;
};

// One integer of GL's state (glGetIntegerv).
inline GLint glInt(GLenum what) {
  GLint v = 0;
  glGetIntegerv(what, &v);
  return v;
}

// An off-screen colour target (cleared to opaque black), bound and viewported
// while alive; the default is the window's size.
class FrameTarget {
 public:
  explicit FrameTarget(int w = 1024, int h = 768);
  ~FrameTarget();
  FrameTarget(const FrameTarget&) = delete;
  FrameTarget& operator=(const FrameTarget&) = delete;

 private:
  GLuint fbo_ = 0, tex_ = 0;
};

// A fixture under tests/data/, and the example game's data folder.
std::string fixturePath(const std::string& relative);
std::string exampleDataPath();

// Reads a whole file; empty when missing.
std::string readFile(const std::string& path);

// The text's lines, without their line ends.
std::vector<std::string> lines(const std::string& text);

// A fresh folder under the system's temporary folder, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& relative) const { return path_ + "/" + relative; }
  void write(const std::string& relative, const std::string& contents) const;

 private:
  std::string path_;
};

// What the program's start-up sees, for the example game run in this
// process: its data folder, docs as the documents folder, no listeners left
// from an earlier test.
void useExampleGame(const TempDir& docs);

// How often text occurs in s (log lines, printed output).
inline std::size_t occurrences(const std::string& s, const std::string& text) {
  std::size_t n = 0;
  for (std::size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + text.size())) ++n;
  return n;
}

// Captures what is written to stdout or stderr (by fd) while alive.
class CaptureFd {
 public:
  explicit CaptureFd(int fd);
  ~CaptureFd();
  std::string text();     // stops capturing and returns what was written
  std::string written();  // what has been written so far; capturing goes on

 private:
  int fd_;
  int saved_ = -1;
  std::string path_;
  bool done_ = false;
  std::string text_;
};

// Closes a game's main Lua state, which the program itself never closes, so
// every script object's release runs and the leak checker sees what is left.
// What the process's singletons hold in that state goes first: the
// renderer's sheets, the component list, tasks queued for the main thread.
// Standard output is quiet meanwhile (releases print); L becomes null.
void closeMainState(lua_State*& L);

}  // namespace tavotest

// The window pixel at (x, y) is the colour want, within 2 per channel.
#define EXPECT_PIXEL(x, y, want)                                                                        \
  do {                                                                                                  \
    tavotest::RGBA got_ = tavotest::Headless::instance().pixel(x, y);                                   \
    EXPECT_TRUE(tavotest::same(got_, want)) << "at " << (x) << "," << (y) << ": " << tavotest::str(got_); \
  } while (0)
