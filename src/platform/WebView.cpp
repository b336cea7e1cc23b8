/*
 * Connects the program's views to a web engine module loaded at runtime with dlopen. startEngine
 * loads the module once, keeps the result as Running or Failed for all later calls, and registers
 * an exit hook that ends every page process. Each WebView owns a page made by the engine and acts
 * as that page's client: the page reports navigations, frames, failed loads and ended processes
 * back through the private overrides. Public calls reach the page only when it exists, so a view
 * without an engine does nothing. draw uploads the newest shared-memory frame into a texture and
 * hands the frame back, and pumpWebViews drives the engine's main loop.
 */
#include "platform/WebView.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdlib>
#include <filesystem>

#include "platform/CommandLine.h"
#include "platform/SystemLog.h"
#include "toolkit/TextLineEdit.h"
#include "toolkit/ofAppRunner.h"
#include "toolkit/ofScreenTexture.h"

namespace {
// Unloaded holds only until the first startEngine call; after that the state stays Failed or
// Running, so a failed load is tried and logged just once.
enum class EngineState { Unloaded, Running, Failed };
EngineState engineState = EngineState::Unloaded;
webengine::Engine* engine = nullptr;  // lives until the process ends

// The module beside the executable, or one folder up (test and benchmark
// programs live in folders of the build).
std::string findModule() {
  const std::filesystem::path folder = executableFolder();
  // With no known folder the bare file name goes to dlopen, which then uses its own search.
  if (folder.empty()) return webengine::kModuleFile;
  for (const auto& candidate : {folder / webengine::kModuleFile, folder.parent_path() / webengine::kModuleFile}) {
    std::error_code ec;
    // The error_code overload makes a missing or unreadable path count as absent instead of
    // throwing.
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
  }
  return webengine::kModuleFile;  // the loader's own search
}

bool startEngine() {
  if (engineState != EngineState::Unloaded) return engineState == EngineState::Running;
  // Set before the attempt so every early return below leaves Failed; only full success sets
  // Running.
  engineState = EngineState::Failed;
  const std::string path = findModule();
  // RTLD_NOW resolves every symbol at load, so a missing library fails here instead of at a later
  // call.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    NSLog("web view: the web engine could not be loaded: %s", dlerror());
    return false;
  }
  auto start = reinterpret_cast<webengine::StartFunction>(dlsym(module, webengine::kStartSymbol));
  // Kept when the entry point is missing; the module's start writes its own reason only when it
  // fails.
  std::string why = "the module has no entry point";
  engine = start ? start(&why) : nullptr;
  if (!engine) {
    NSLog("web view: %s", why.c_str());
    return false;
  }
  // Whatever its page is doing, no page process outlives the program.
  std::atexit([] { engine->endAllProcesses(); });
  // The exit hook is registered only once engine is non-null, and engine is never reset
  // afterwards.
  engineState = EngineState::Running;
  return true;
}

// KMOD_CTRL, KMOD_SHIFT, KMOD_ALT and KMOD_GUI each cover the left and right key, so either side
// sets the bit.
uint32_t modifiersOf(Uint16 mod) {
  uint32_t m = 0;
  if (mod & KMOD_CTRL) m |= webengine::kControl;
  if (mod & KMOD_SHIFT) m |= webengine::kShift;
  if (mod & KMOD_ALT) m |= webengine::kAlt;
  if (mod & KMOD_GUI) m |= webengine::kMeta;
  return m;
}

// Keys that type no text; printable keys reach the page as text input.
uint32_t keysymForSpecialKey(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_RETURN: return XKB_KEY_Return;
    case SDLK_KP_ENTER: return XKB_KEY_KP_Enter;
    case SDLK_BACKSPACE: return XKB_KEY_BackSpace;
    case SDLK_TAB: return XKB_KEY_Tab;
    case SDLK_ESCAPE: return XKB_KEY_Escape;
    case SDLK_DELETE: return XKB_KEY_Delete;
    case SDLK_LEFT: return XKB_KEY_Left;
    case SDLK_RIGHT: return XKB_KEY_Right;
    case SDLK_UP: return XKB_KEY_Up;
    case SDLK_DOWN: return XKB_KEY_Down;
    case SDLK_HOME: return XKB_KEY_Home;
    case SDLK_END: return XKB_KEY_End;
    case SDLK_PAGEUP: return XKB_KEY_Page_Up;
    case SDLK_PAGEDOWN: return XKB_KEY_Page_Down;
    case SDLK_INSERT: return XKB_KEY_Insert;
    case SDLK_LSHIFT: return XKB_KEY_Shift_L;
    case SDLK_RSHIFT: return XKB_KEY_Shift_R;
    case SDLK_LCTRL: return XKB_KEY_Control_L;
    case SDLK_RCTRL: return XKB_KEY_Control_R;
    case SDLK_LALT: return XKB_KEY_Alt_L;
    case SDLK_RALT: return XKB_KEY_Alt_R;
    default: break;
  }
  // Both key sets number F1 to F12 in a row: SDLK_F5 gives XKB_KEY_F1 + 4, which is XKB_KEY_F5.
  // Any other key gives 0, which the page ignores.
  if (sym >= SDLK_F1 && sym <= SDLK_F12) return XKB_KEY_F1 + uint32_t(sym - SDLK_F1);
  return 0;
}

}  // namespace

bool WebView::engineAvailable() { return startEngine(); }

WebView::WebView(int width, int height) : width_(width), height_(height) {
  // The size is kept even without a page; a missing engine or a size of zero or less leaves page_
  // null, so valid() is false.
  if (!startEngine() || width <= 0 || height <= 0) return;
  std::string why;
  page_.reset(engine->createPage(width, height, this, why));
  if (!page_) NSLog("web view: %s", why.c_str());
}

// The page goes first: its process ends and no report reaches this view again.
WebView::~WebView() { page_.reset(); }

bool WebView::valid() const { return page_ != nullptr; }

void WebView::setBackgroundColor(double r, double g, double b, double a) {
  if (page_) page_->setBackgroundColor(r, g, b, a);
}

void WebView::loadHtml(const std::string& html, const std::string& baseUri) {
  if (page_) page_->loadHtml(html, baseUri);
}

std::string WebView::fileUri(const std::string& absolutePath) {
  return startEngine() ? engine->fileUri(absolutePath) : std::string();
}

std::string WebView::title() const { return page_ ? page_->title() : std::string(); }

WebView::Policy WebView::decide(const std::string& uri) {
  // Recorded before the decider runs, so refused navigations show up too; with no decider
  // everything loads.
  lastDecided_ = uri;
  return decider_ ? decider_(uri) : Policy::Load;
}

void WebView::loadFailed(const std::string& uri, const std::string& reason) {
  ++loadsFailed_;
  NSLog("web view: could not load %s: %s", uri.c_str(), reason.c_str());
}

void WebView::processEnded(bool overMemoryLimit) {
  if (processEnded_) processEnded_(overMemoryLimit);
}

void WebView::pointerMotion(int x, int y, uint32_t time) {
  if (page_) page_->pointerMotion(x, y, time);
}

void WebView::pointerButton(int x, int y, int button, bool pressed, uint32_t time) {
  if (page_) page_->pointerButton(x, y, button, pressed, time);
}

void WebView::scroll(int x, int y, double dx, double dy, uint32_t time) {
  if (page_) page_->scroll(x, y, dx, dy, time);
}

void WebView::key(uint32_t keysym, bool pressed, uint32_t modifiers, uint32_t time) {
  if (page_) page_->key(keysym, pressed, modifiers, time);
}

void WebView::text(std::string_view utf8, uint32_t time) {
  if (!page_) return;
  // One key press and release per character.
  for (char32_t c : TextLineEdit::decode(utf8)) {
    // engine is non-null here, since a page exists only after startEngine succeeded. Characters go
    // with no modifiers.
    const uint32_t keysym = engine->keysymForCharacter(c);
    key(keysym, true, 0, time);
    key(keysym, false, 0, time);
  }
}

bool WebView::handleEvent(const SDL_Event& e, int originX, int originY) {
  switch (e.type) {
    case SDL_MOUSEMOTION:
      // SDL also sends touches as mouse events with this id; they are claimed but dropped so one
      // touch is not seen twice.
      if (e.motion.which == SDL_TOUCH_MOUSEID) return true;  // the finger itself comes below
      pointerMotion(e.motion.x - originX, e.motion.y - originY, e.motion.timestamp);
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (e.button.which == SDL_TOUCH_MOUSEID) return true;
      const bool down = e.type == SDL_MOUSEBUTTONDOWN;
      const int x = e.button.x - originX, y = e.button.y - originY;
      // The motion goes first so the page has the pointer at the press position when the button
      // event arrives.
      pointerMotion(x, y, e.button.timestamp);
      pointerButton(x, y, e.button.button, down, e.button.timestamp);
      return true;
    }
    case SDL_MOUSEWHEEL: {
      int x = 0, y = 0;
      SDL_GetMouseState(&x, &y);
      // Worked example: one notch up, preciseY 1, unflipped gives dy 120; one notch right,
      // preciseX 1, gives dx -120. A flipped wheel negates both.
      const double sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0 : 1.0;
      // One notch scrolls three lines of 40 pixels. The engine's deltas grow
      // towards the page's top left; SDL's y grows away from the player.
      scroll(x - originX, y - originY, -sign * e.wheel.preciseX * 120.0, sign * e.wheel.preciseY * 120.0,
             e.wheel.timestamp);
      return true;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      // The first finger down acts as the pointer; others only belong to the view.
      if (e.type == SDL_FINGERDOWN && fingerId_ < 0) fingerId_ = e.tfinger.fingerId;
      if (e.tfinger.fingerId != fingerId_) return true;
      // Finger positions are fractions of the window.
      const int x = int(e.tfinger.x * float(ofGetWidth())) - originX;
      const int y = int(e.tfinger.y * float(ofGetHeight())) - originY;
      pointerMotion(x, y, e.tfinger.timestamp);
      // Down presses button 1 and up releases it, so a tap reads as a click.
      if (e.type != SDL_FINGERMOTION) pointerButton(x, y, 1, e.type == SDL_FINGERDOWN, e.tfinger.timestamp);
      // Reset so the next finger down becomes the pointer.
      if (e.type == SDL_FINGERUP) fingerId_ = -1;
      return true;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const uint32_t mods = modifiersOf(e.key.keysym.mod);
      uint32_t keysym = keysymForSpecialKey(e.key.keysym.sym);
      // Printable keys type through SDL_TEXTINPUT; with Ctrl, Alt or the
      // system key they are shortcuts and go as keys.
      if (!keysym && (mods & (webengine::kControl | webengine::kAlt | webengine::kMeta)) && e.key.keysym.sym > 0 &&
          e.key.keysym.sym < 0x110000 && page_)
        keysym = engine->keysymForCharacter(char32_t(e.key.keysym.sym));
      // A plain printable key still goes with keysym 0, which the page drops, so its text arrives
      // only once, through SDL_TEXTINPUT.
      key(keysym, e.type == SDL_KEYDOWN, mods, e.key.timestamp);
      return true;
    }
    case SDL_TEXTINPUT:
      text(e.text.text, e.text.timestamp);
      return true;
    case SDL_TEXTEDITING:
      // Composition is claimed but not passed on; only committed text reaches the page.
      return true;
    default:
      // Not the view's event, so the caller can handle it.
      return false;
  }
}

bool WebView::framePending() const { return page_ && page_->framePending(); }

void WebView::uploadPending() {
  webengine::Frame frame;
  // Without a pending frame beginFrame fails and endFrame must not run.
  if (!page_ || !page_->beginFrame(frame)) return;
  const int w = frame.width, h = frame.height;
  // pixels is null for formats other than ARGB8888 and XRGB8888. Rows may be padded: width 1000
  // with stride 4096 uploads with a row length of 1024 pixels.
  if (frame.pixels && w > 0 && h > 0 && frame.stride >= w * 4) {
    // The texture is made again only when the frame size changes.
    if (!texture_.isAllocated() || int(texture_.getWidth()) != w || int(texture_.getHeight()) != h)
      texture_.allocate(w, h, GL_RGBA);
    glBindTexture(GL_TEXTURE_2D, texture_.getTextureId());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, frame.stride / 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Little-endian ARGB words are the bytes B, G, R, A.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, frame.pixels);
    // Reset so later uploads elsewhere read tightly packed rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    opaque_ = frame.opaque;
  }
  // Runs after every successful beginFrame, even when nothing was uploaded, so the frame goes back
  // and the engine renders the next one.
  page_->endFrame();
}

void WebView::draw(float x, float y) {
  uploadPending();
  // Before the first frame there is nothing to draw.
  if (!texture_.isAllocated()) return;
  ofDrawScreenTexture(texture_, x, y, texture_.getWidth(), texture_.getHeight(), opaque_);
}

int pumpWebViews(double budgetMs, int maxDispatches) {
  // Before a successful start, or after a failed one, nothing is pumped and 0 is returned.
  return engineState == EngineState::Running ? engine->pump(budgetMs, maxDispatches) : 0;
}
