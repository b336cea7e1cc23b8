#pragma once
// A web view drawn off-screen: WPE WebKit with its freedesktop backend in
// shared-memory mode. The engine's web process renders premultiplied BGRA
// frames into shared memory; the newest one is uploaded to a texture when it
// is drawn, and drawn over the game. No display is needed, so a headless run
// shows the same page.
//
// Everything here runs on the main thread, the one with the GL context. The
// engine works through GLib's default main context: pumpWebViews() (the run
// loop, once a frame, outside the Lua lock) dispatches what is ready, and the
// navigation decider and frames arrive from inside that pump.
#include <SDL2/SDL_events.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "toolkit/ofTexture.h"

class WebView {
 public:
  enum class Policy { Load, Refuse };
  // Asked before every navigation the view is about to make (the first load,
  // clicks, page scripts, refreshes, new-window requests). It must not
  // destroy the view. A new-window request that may load loads in this view.
  using Decider = std::function<Policy(const std::string& uri)>;

  // Starts the engine on first use; false (logged once) when it cannot.
  static bool engineAvailable();

  WebView(int width, int height);
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  // False when the engine could not make the view (nothing will show).
  bool valid() const;
  int width() const { return width_; }
  int height() const { return height_; }

  // Channels 0 to 1; an alpha of 0 lets what is behind show through.
  void setBackgroundColor(double r, double g, double b, double a);
  void setDecider(Decider decider) { decider_ = std::move(decider); }
  // Shows the HTML text (UTF-8), resolving relative links against baseUri.
  void loadHtml(const std::string& html, const std::string& baseUri);
  // The file URL of an absolute path, escaped as URLs need.
  static std::string fileUri(const std::string& absolutePath);

  // The page's input, in the view's own pixels.
  void pointerMotion(int x, int y, uint32_t time);
  void pointerButton(int x, int y, int button, bool pressed, uint32_t time);
  void scroll(int x, int y, double dx, double dy, uint32_t time);
  void key(uint32_t keysym, bool pressed, uint32_t modifiers, uint32_t time);
  void text(std::string_view utf8, uint32_t time);
  // An SDL event for the view placed at (originX, originY) in the window:
  // mouse, fingers, wheel, keys and text. Returns whether it was the view's.
  bool handleEvent(const SDL_Event& e, int originX = 0, int originY = 0);

  // Uploads the newest frame when there is one, then draws the texture at
  // (x, y) in window pixels, premultiplied over what is there. Nothing before
  // the first frame.
  void draw(float x, float y);
  bool hasFrame() const { return texture_.isAllocated(); }
  // Frames the engine has delivered, and whether the newest still waits for a draw.
  uint64_t framesDelivered() const { return framesDelivered_; }
  bool framePending() const;
  const ofTexture& texture() const { return texture_; }

  // The URI of the last decided navigation, and the page's title (tests).
  const std::string& lastDecidedUri() const { return lastDecided_; }
  std::string title() const;

  struct Backend;  // engine-side state; outlives the view while the engine holds it

 private:
  friend struct WebViewGlue;
  void uploadPending();

  int width_;
  int height_;
  Backend* backend_ = nullptr;  // freed by the engine when it lets go of the view backend
  void* view_ = nullptr;        // WebKitWebView
  Decider decider_;
  ofTexture texture_;
  bool opaque_ = false;
  uint64_t framesDelivered_ = 0;
  std::string lastDecided_;
  bool pointerDown_ = false;
  int64_t fingerId_ = -1;  // the finger that acts as the pointer
};

// Pumps the engine's main context: dispatches what is ready, at most
// maxDispatches sources or budgetMs milliseconds. Does nothing before the
// engine was started. Returns how many dispatches ran.
int pumpWebViews(double budgetMs = 4.0, int maxDispatches = 200);
