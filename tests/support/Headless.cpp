/*
 * Opens one offscreen SDL window with a GL context per process and drives the application's run
 * loop through it one frame at a time. Input is pushed as SDL events, so it passes through the
 * window's own event translation. Pixel reads turn GL's bottom-up rows into top-down order. Around
 * this sit small helpers: an off-screen framebuffer target, fixture paths and file reading, a
 * self-removing temporary folder, redirection of a file descriptor into a temporary file, and
 * teardown of a game's main Lua state.
 */
#include "Headless.h"

#include <SDL2/SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/FrameHooks.h"
#include "physics/ComponentList.h"
#include "platform/Documents.h"
#include "render/RenderCore.h"
#include "script/LuaLock.h"
#include "script/MainThreadQueue.h"

namespace tavotest {

// Never destroyed: tearing the context down at exit unloads the GL driver,
// whose own allocations then look like leaks.
Headless& Headless::instance() {
  static Headless* h = new Headless();
  return *h;
}

Headless::Headless() {
  // These must be set before the window's setup so SDL sees them when it starts. Offscreen video
  // needs no display, and dummy audio needs no sound device.
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  window_.enableDepthBuffer();
  // 1024 by 768 matches FrameTarget's default size; a failure throws, so a process without GL
  // stops on first use.
  if (!window_.setup(1024, 768, OF_FULLSCREEN, true)) throw std::runtime_error("no headless GL window");
  hookRunLoop();  // as the application does
}

void Headless::start(ofBaseApp* app) { window_.initialiseApp(app); }

void Headless::frame(int count) {
  for (int i = 0; i < count; ++i) window_.runFrame();
}

void Headless::finish() { window_.exitApp(); }

namespace {
void push(SDL_Event& e) { SDL_PushEvent(&e); }
}  // namespace

void Headless::mouseDown(int x, int y, int clicks) {
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = SDL_PRESSED;
  e.button.clicks = static_cast<Uint8>(clicks);
  e.button.x = x;
  e.button.y = y;
  push(e);
}

void Headless::mouseMove(int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  push(e);
}

void Headless::mouseUp(int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONUP;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = SDL_RELEASED;
  e.button.x = x;
  e.button.y = y;
  push(e);
}

void Headless::key(int sdlKeycode, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.sym = sdlKeycode;
  push(e);
}

void Headless::focus(bool gained) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
  push(e);
}

void Headless::pump() { window_.pollEvents(); }

std::vector<uint8_t> Headless::readPixels(int x, int y, int w, int h, int fbHeight) {
  // Holds w*h*4 bytes of RGBA, and a pack alignment of 1 makes each row exactly w*4 bytes.
  std::vector<uint8_t> flipped(static_cast<std::size_t>(w) * h * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Rows from the top: GL counts from the bottom of the bound framebuffer.
  int height = fbHeight > 0 ? fbHeight : window_.getHeight();
  // Example: with a height of 768, y=10 and h=1, this reads GL row 757, which is the same row
  // counted from the top.
  glReadPixels(x, height - y - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
  std::vector<uint8_t> out(flipped.size());
  // Reverses the row order, because GL's first row is the lowest one and must become the last
  // output row.
  for (int row = 0; row < h; ++row)
    std::copy_n(&flipped[static_cast<std::size_t>(h - 1 - row) * w * 4], w * 4,
                &out[static_cast<std::size_t>(row) * w * 4]);
  return out;
}

RGBA Headless::pixel(int x, int y, int fbHeight) {
  auto p = readPixels(x, y, 1, 1, fbHeight);
  return {p[0], p[1], p[2], p[3]};
}

// Leaves its framebuffer bound with a matching viewport, so draws and pixel reads go to it until
// the destructor rebinds the default framebuffer.
FrameTarget::FrameTarget(int w, int h) {
  glGenTextures(1, &tex_);
  glBindTexture(GL_TEXTURE_2D, tex_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex_, 0);
  glViewport(0, 0, w, h);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
}

FrameTarget::~FrameTarget() {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo_);
  glDeleteTextures(1, &tex_);
}

std::string fixturePath(const std::string& relative) {
  return std::string(TAVO_SOURCE_DIR) + "/tests/data/" + relative;
}

std::string exampleDataPath() { return std::string(TAVO_SOURCE_DIR) + "/data"; }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tavo-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so tmpl names the created folder afterwards.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& relative, const std::string& contents) const {
  std::filesystem::path p = std::filesystem::path(path_) / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << contents;
}

void useExampleGame(const TempDir& docs) {
  setDocumentsDirectory(docs.path());
  ofSetDataPathRoot(exampleDataPath());
  ofEvents().clearAll();
}

CaptureFd::CaptureFd(int fd) : fd_(fd) {
  // Flushes stdio buffers so text written before the capture doesn't end up in the file.
  std::fflush(nullptr);
  char tmpl[] = "/tmp/tavo-capture-XXXXXX";
  int tmp = mkstemp(tmpl);
  if (tmp < 0) throw std::runtime_error("mkstemp failed");
  path_ = tmpl;
  // saved_ keeps the original target for text() to restore; after dup2 the fd writes to the temp
  // file, so the extra descriptor can close.
  saved_ = dup(fd_);
  dup2(tmp, fd_);
  close(tmp);
}

CaptureFd::~CaptureFd() { text(); }

std::string CaptureFd::text() {
  // Repeat calls, including the destructor's, return the stored text without touching descriptors
  // again.
  if (done_) return text_;
  std::fflush(nullptr);
  dup2(saved_, fd_);
  close(saved_);
  done_ = true;
  text_ = readFile(path_);
  std::remove(path_.c_str());
  return text_;
}

std::string CaptureFd::written() {
  if (done_) return text_;
  std::fflush(nullptr);
  return readFile(path_);
}

void closeMainState(lua_State*& L) {
  if (!L) return;
  // Releases print, so stdout goes to a capture that is thrown away when the function returns.
  CaptureFd quiet(1);
  RenderCore::getInstance()->removeAllSheets();
  {
    Poco::FastMutex::ScopedLock lock(*luaStateLockInstance());
    ComponentList::getInstance()->clear();
  }
  MainThreadQueue::instance().discard();
  lua_close(L);
  L = nullptr;
}

}  // namespace tavotest
