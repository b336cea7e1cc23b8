#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "toolkit/ofBaseApp.h"

enum ofWindowMode { OF_WINDOW = 0, OF_FULLSCREEN = 1 };

struct SDL_Window;
union SDL_Event;

// How the platform layer wants the loop to run; set before ofSetupOpenGL.
struct ofRunSettings {
  bool headless = false;  // no window; also chosen when there is no display
  long maxFrames = -1;    // run this many frames, then end as a window close does
};
ofRunSettings& ofGetRunSettings();

// What the layers above put into every frame (the platform's screens and web
// views), set by the application before its first frame; an empty hook does
// nothing. Input is offered before the game gets it: the window's own event
// first, then the touch or key made of it; true takes it.
struct ofRunLoopHooks {
  bool (*takeWindowEvent)(const SDL_Event& e) = nullptr;
  bool (*takeTouch)(ofTouchEventArgs::Type type, float x, float y, int id) = nullptr;
  bool (*takeKey)(int key, bool pressed) = nullptr;
  void (*beforeUpdate)() = nullptr;  // after the events
  void (*afterDraw)() = nullptr;     // over the picture and the immediate drawing
};
void ofSetRunLoopHooks(const ofRunLoopHooks& hooks);
// The key code a key's SDL symbol gives (the hooks' and the game's): printable
// keys are their character code, special keys the toolkit's codes above 256.
int ofKeyFromSDL(int32_t sym);

// The one window: an SDL2 window with an OpenGL 2.1 compatibility context, or
// the same context on SDL's offscreen driver when headless.
class ofAppSDLWindow {
 public:
  ofAppSDLWindow();
  ~ofAppSDLWindow();

  void enableDepthBuffer() { depthBuffer_ = true; }
  void enableRetinaSupport() {}  // one pixel per point on the desktop

  // Opens the window and its GL context; false (with a log line) on failure.
  bool setup(int width, int height, ofWindowMode mode, bool headless);
  bool isHeadless() const { return headless_; }

  // Calls the application's setup with the elapsed-time counter started.
  void initialiseApp(ofBaseApp* app);
  // One frame: pending events, update, draw, swap.
  void runFrame();
  // Frames until a close, a signal or the frame limit, then exitApp.
  void loop();
  // Ends as a window close does: exit event, the app's exit, sound closed.
  void exitApp();
  bool exitRequested() const;

  int getWidth() const { return width_; }
  int getHeight() const { return height_; }
  ofBaseApp* app() const { return app_; }

  // Translates and dispatches every pending SDL event.
  void pollEvents();

 private:
  void handleEvent(const void* sdlEvent);

  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
  ofBaseApp* app_ = nullptr;
  bool depthBuffer_ = false;
  bool headless_ = false;
  bool exitRequested_ = false;
  bool exited_ = false;
  bool mouseDown_ = false;
  bool focused_ = true;  // the app starts in front
  int width_ = 0;
  int height_ = 0;
  uint64_t frameNum_ = 0;
  uint64_t lastFrameTicks_ = 0;
};

void ofSetupOpenGL(ofAppSDLWindow* window, int width, int height, int mode);
// Runs the application: setup, then frames until the window closes.
void ofRunApp(ofBaseApp* app);
ofAppSDLWindow* ofGetWindowPtr();
// Called from the signal handler, on the main thread, when the first SIGINT,
// SIGTERM or SIGHUP arrives (it must be async-signal-safe); null for none.
void ofSetSignalInterrupt(void (*interrupt)());

int ofGetWidth();
int ofGetHeight();
void ofSetFrameRate(int targetRate);
float ofGetFrameRate();
float ofGetTargetFrameRate();

// Orientation: the desktop window is always landscape (3).
int ofGetOrientation();
void ofxiPhoneSetOrientation(int orientation);

// The platform-alert dispatcher.
class ofxiPhoneAlertsHandler {
 public:
  void addListener(ofxiPhoneAlertsListener* listener);
  void removeListener(ofxiPhoneAlertsListener* listener);
  void lostFocus();
  void gotFocus();
  void gotMemoryWarning();
  void deviceOrientationChanged(int orientation);

 private:
  std::vector<ofxiPhoneAlertsListener*> listeners_;
};
ofxiPhoneAlertsHandler& ofxiPhoneAlerts();

void ofRegisterTouchEvents(ofxMultiTouchListener* listener);
void ofUnregisterTouchEvents(ofxMultiTouchListener* listener);
