#include "toolkit/ofAppRunner.h"

#include <SDL2/SDL.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "toolkit/ofGraphics.h"
#include "toolkit/ofImmediateDrawing.h"
#include "toolkit/ofLog.h"
#include "toolkit/ofSoundStream.h"
#include "toolkit/ofTextInput.h"
#include "toolkit/ofUtils.h"

#if defined(__SANITIZE_ADDRESS__)
// The window loads Mesa's llvmpipe and with it libLLVM, whose dynamic TLS
// block comes from malloc. AddressSanitizer's runtime (GCC 12) guesses where
// such a block begins from a header glibc no longer writes; when the block
// lies 16 bytes into a page the guess is a wild range, and the leak check at
// exit crashes scanning it. Without the __tls_get_addr interception the
// blocks are ordinary heap blocks, reached through the thread's vector of
// them. ASAN_OPTIONS still overrides this.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

namespace {
ofAppSDLWindow* currentWindow = nullptr;
float targetFrameRate = 60.f;
float measuredFrameRate = 0.f;
int orientation = 3;
std::atomic<bool> signalled{false};
std::atomic<int> signalCount{0};
std::atomic<void (*)()> signalInterrupt{nullptr};
ofRunLoopHooks hooks;

// SIGINT, SIGTERM and SIGHUP: the first ends the game as a window close does
// (and interrupts a script that is running, so a stuck one lets go); the
// second ends the process at once, as the signal's default does.
void onSignal(int sig) {
  const int savedErrno = errno;
  // Handled on the main thread, where the run loop and the scripts run.
  if (syscall(SYS_gettid) != getpid()) {
    syscall(SYS_tgkill, getpid(), getpid(), sig);
    errno = savedErrno;
    return;
  }
  if (signalCount.fetch_add(1) > 0) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
  }
  signalled = true;
  if (auto interrupt = signalInterrupt.load()) interrupt();
  errno = savedErrno;
}

void installSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

// Touches and keys go to the layer above while it takes them (a platform screen is up), else to the app.
void notifyTouch(ofTouchEventArgs::Type type, float x, float y, int id) {
  if (!(hooks.takeTouch && hooks.takeTouch(type, x, y, id))) ofNotifyTouch(type, x, y, id);
}

bool haveDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}
}  // namespace

ofRunSettings& ofGetRunSettings() {
  static ofRunSettings settings;
  return settings;
}

void ofSetRunLoopHooks(const ofRunLoopHooks& h) { hooks = h; }

int ofKeyFromSDL(int32_t sym) {
  switch (sym) {
    case SDLK_LEFT: return 356;
    case SDLK_UP: return 357;
    case SDLK_RIGHT: return 358;
    case SDLK_DOWN: return 359;
    case SDLK_PAGEUP: return 360;
    case SDLK_PAGEDOWN: return 361;
    case SDLK_HOME: return 362;
    case SDLK_END: return 363;
    case SDLK_INSERT: return 364;
    default: break;
  }
  if (sym >= SDLK_F1 && sym <= SDLK_F12) return 257 + (sym - SDLK_F1);
  return static_cast<int>(sym);
}

ofAppSDLWindow::ofAppSDLWindow() = default;

ofAppSDLWindow::~ofAppSDLWindow() {
  if (context_) SDL_GL_DeleteContext(context_);
  if (window_) SDL_DestroyWindow(window_);
  if (currentWindow == this) currentWindow = nullptr;
}

bool ofAppSDLWindow::setup(int width, int height, ofWindowMode mode, bool headless) {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  headless_ = headless || !haveDisplay() || (driver && std::string(driver) == "offscreen");
  if (headless_) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (!std::getenv("SDL_AUDIODRIVER")) setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    ofLogError(std::string("could not start video: ") + SDL_GetError());
    return false;
  }
  // SDL starts taking text when video starts; only a focused text field (or a
  // shown web page) takes text here.
  if (!ofTextInputWanted()) SDL_StopTextInput();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depthBuffer_ ? 24 : 0);

  // The design's full screen is a fixed 1024x768 picture; on the desktop that is a window.
  (void)mode;
  Uint32 flags = SDL_WINDOW_OPENGL | (headless_ ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
  window_ = SDL_CreateWindow("tavo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
  if (!window_) {
    ofLogError(std::string("could not open window: ") + SDL_GetError());
    return false;
  }
  context_ = SDL_GL_CreateContext(window_);
  if (!context_) {
    ofLogError(std::string("could not create GL context: ") + SDL_GetError());
    return false;
  }
  SDL_GL_MakeCurrent(window_, context_);
  SDL_GL_SetSwapInterval(headless_ ? 0 : 1);
  width_ = width;
  height_ = height;
  currentWindow = this;
  ofSetupScreen();
  return true;
}

void ofAppSDLWindow::initialiseApp(ofBaseApp* app) {
  app_ = app;
  exitRequested_ = false;
  exited_ = false;
  frameNum_ = 0;
  ofResetElapsedTimeCounter();
  if (app_) app_->setup();
  lastFrameTicks_ = SDL_GetTicks64();
}

bool ofAppSDLWindow::exitRequested() const { return exitRequested_ || signalled.load(); }

void ofAppSDLWindow::pollEvents() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) handleEvent(&e);
}

void ofAppSDLWindow::handleEvent(const void* raw) {
  const SDL_Event& e = *static_cast<const SDL_Event*>(raw);
  if (hooks.takeWindowEvent && hooks.takeWindowEvent(e)) {
    // A press the game had ends there too: no touch moves without a button.
    if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT) mouseDown_ = false;
    return;
  }
  switch (e.type) {
    case SDL_QUIT:
      exitRequested_ = true;
      break;
    case SDL_MOUSEBUTTONDOWN:
      // The left button is touch 0; a double click is a double tap.
      if (e.button.button != SDL_BUTTON_LEFT || e.button.which == SDL_TOUCH_MOUSEID) break;
      mouseDown_ = true;
      notifyTouch(ofTouchEventArgs::down, float(e.button.x), float(e.button.y), 0);
      if (e.button.clicks == 2) notifyTouch(ofTouchEventArgs::doubleTap, float(e.button.x), float(e.button.y), 0);
      break;
    case SDL_MOUSEMOTION:
      if (!mouseDown_ || e.motion.which == SDL_TOUCH_MOUSEID) break;
      notifyTouch(ofTouchEventArgs::move, float(e.motion.x), float(e.motion.y), 0);
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.button != SDL_BUTTON_LEFT || e.button.which == SDL_TOUCH_MOUSEID || !mouseDown_) break;
      mouseDown_ = false;
      notifyTouch(ofTouchEventArgs::up, float(e.button.x), float(e.button.y), 0);
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      auto type = e.type == SDL_FINGERDOWN ? ofTouchEventArgs::down
                  : e.type == SDL_FINGERUP ? ofTouchEventArgs::up
                                           : ofTouchEventArgs::move;
      // Finger ids start above the mouse's touch 0.
      int id = static_cast<int>(e.tfinger.fingerId % 1000) + 1;
      notifyTouch(type, e.tfinger.x * float(width_), e.tfinger.y * float(height_), id);
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      int key = ofKeyFromSDL(e.key.keysym.sym);
      if (hooks.takeKey && hooks.takeKey(key, e.type == SDL_KEYDOWN)) break;
      if (e.type == SDL_KEYDOWN) {
        ofNotifyKeyPressed(key);
        if (app_) app_->keyPressed(key);
      } else {
        ofNotifyKeyReleased(key);
        if (app_) app_->keyReleased(key);
      }
      break;
    }
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        // A minimise also loses focus, a restore also gains it: only changes reach the app.
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_MINIMIZED:
          if (focused_) {
            focused_ = false;
            ofxiPhoneAlerts().lostFocus();
          }
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_RESTORED:
          if (!focused_) {
            focused_ = true;
            ofxiPhoneAlerts().gotFocus();
          }
          break;
        case SDL_WINDOWEVENT_CLOSE:
          exitRequested_ = true;
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
}

void ofAppSDLWindow::runFrame() {
  pollEvents();
  // The web views' work that is ready (frames, navigations), with no lock
  // held: what it decides reaches scripts through the completion queue.
  if (hooks.beforeUpdate) hooks.beforeUpdate();
  ofNotifyUpdate();
  if (app_) app_->update();
  // Immediate drawing starts every frame in window pixels, whatever the last
  // frame left in the matrices.
  ofSetupScreen();
  ofNotifyDraw();
  if (app_) app_->draw();
  // The frame's immediate drawing over the picture (nothing when there was none).
  ofReplayImmediateDrawing();
  // The platform layer's screens draw here, above it.
  if (hooks.afterDraw) hooks.afterDraw();
  if (!headless_) SDL_GL_SwapWindow(window_);
  ++frameNum_;

  uint64_t now = SDL_GetTicks64();
  uint64_t spent = now - lastFrameTicks_;
  if (spent > 0) measuredFrameRate = 0.9f * measuredFrameRate + 0.1f * (1000.f / float(spent));
  lastFrameTicks_ = now;
}

void ofAppSDLWindow::loop() {
  const long limit = ofGetRunSettings().maxFrames;
  while (!exitRequested() && (limit < 0 || static_cast<long>(frameNum_) < limit)) {
    uint64_t frameStart = SDL_GetTicks64();
    runFrame();
    if (targetFrameRate > 0) {
      uint64_t budget = static_cast<uint64_t>(1000.f / targetFrameRate);
      uint64_t spent = SDL_GetTicks64() - frameStart;
      if (spent < budget) SDL_Delay(static_cast<Uint32>(budget - spent));
    }
  }
  exitApp();
}

void ofAppSDLWindow::exitApp() {
  if (exited_) return;
  exited_ = true;
  ofNotifyExit();
  if (app_) app_->exit();
  ofSoundStreamClose();
  ofReleaseImmediateDrawing();
}

void ofSetupOpenGL(ofAppSDLWindow* window, int width, int height, int mode) {
  if (!window->setup(width, height, static_cast<ofWindowMode>(mode), ofGetRunSettings().headless)) {
    std::exit(1);
  }
}

void ofRunApp(ofBaseApp* app) {
  if (!currentWindow) {
    ofLogError("ofRunApp: no window; call ofSetupOpenGL first");
    return;
  }
  // From here on a signal ends the program as a window close does, also during setup.
  installSignalHandlers();
  currentWindow->initialiseApp(app);
  currentWindow->loop();
}

ofAppSDLWindow* ofGetWindowPtr() { return currentWindow; }

void ofSetSignalInterrupt(void (*interrupt)()) { signalInterrupt = interrupt; }

int ofGetWidth() { return currentWindow ? currentWindow->getWidth() : 1024; }
int ofGetHeight() { return currentWindow ? currentWindow->getHeight() : 768; }
void ofSetFrameRate(int targetRate) { targetFrameRate = float(targetRate); }
float ofGetFrameRate() { return measuredFrameRate; }
float ofGetTargetFrameRate() { return targetFrameRate; }

int ofGetOrientation() { return orientation; }
// The desktop picture is landscape whatever is asked; both landscape values show it unturned.
void ofxiPhoneSetOrientation(int o) {
  if (o == 3 || o == 4) orientation = 3;
}

void ofxiPhoneAlertsHandler::addListener(ofxiPhoneAlertsListener* l) {
  if (std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end()) listeners_.push_back(l);
}
void ofxiPhoneAlertsHandler::removeListener(ofxiPhoneAlertsListener* l) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end());
}
void ofxiPhoneAlertsHandler::lostFocus() {
  for (auto* l : std::vector(listeners_)) l->lostFocus();
}
void ofxiPhoneAlertsHandler::gotFocus() {
  for (auto* l : std::vector(listeners_)) l->gotFocus();
}
void ofxiPhoneAlertsHandler::gotMemoryWarning() {
  for (auto* l : std::vector(listeners_)) l->gotMemoryWarning();
}
void ofxiPhoneAlertsHandler::deviceOrientationChanged(int o) {
  for (auto* l : std::vector(listeners_)) l->deviceOrientationChanged(o);
}
ofxiPhoneAlertsHandler& ofxiPhoneAlerts() {
  static ofxiPhoneAlertsHandler handler;
  return handler;
}

void ofRegisterTouchEvents(ofxMultiTouchListener* l) {
  auto& ev = ofEvents();
  ofAddListener(ev.touchDown, l, &ofxMultiTouchListener::touchDown);
  ofAddListener(ev.touchMoved, l, &ofxMultiTouchListener::touchMoved);
  ofAddListener(ev.touchUp, l, &ofxMultiTouchListener::touchUp);
  ofAddListener(ev.touchDoubleTap, l, &ofxMultiTouchListener::touchDoubleTap);
  ofAddListener(ev.touchCancelled, l, &ofxMultiTouchListener::touchCancelled);
}

void ofUnregisterTouchEvents(ofxMultiTouchListener* l) {
  auto& ev = ofEvents();
  ofRemoveListener(ev.touchDown, l, &ofxMultiTouchListener::touchDown);
  ofRemoveListener(ev.touchMoved, l, &ofxMultiTouchListener::touchMoved);
  ofRemoveListener(ev.touchUp, l, &ofxMultiTouchListener::touchUp);
  ofRemoveListener(ev.touchDoubleTap, l, &ofxMultiTouchListener::touchDoubleTap);
  ofRemoveListener(ev.touchCancelled, l, &ofxMultiTouchListener::touchCancelled);
}
