#pragma once
// A web view drawn off-screen: the web engine (WebEngine.h, loaded when the
// first view is made) renders premultiplied BGRA frames into shared memory;
// the newest one is uploaded to a texture when it is drawn, and drawn over
// the game. No display is needed, so a headless run shows the same page.
//
// Everything here runs on the main thread, the one with the GL context. The
// engine works through GLib's default main context: pumpWebViews() (the run
// loop, once a frame, outside the Lua lock) dispatches what is ready, and the
// navigation decider, frames and the page's reports arrive from inside that
// pump. A load that fails leaves the page as it was, with one line. A view's
// page process ends with the view, and every one when the program ends.
#include <SDL2/SDL_events.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/WebEngine.h"
#include "toolkit/ofTexture.h"

class WebView : private webengine::PageClient {
 public:
  using Policy = webengine::PageClient::Policy;
  // Asked before every navigation the view is about to make (the first load,
  // clicks, page scripts, refreshes, new-window requests). It must not
  // destroy the view. A new-window request that may load loads in this view.
  using Decider = std::function<Policy(const std::string& uri)>;

  // Called, from inside the pump, when the page's process ended on its own
  // (crashed, or over its memory bound). It must not destroy the view.
  using ProcessEnded = std::function<void(bool overMemoryLimit)>;

  // Loads and starts the engine on first use; false (logged once) when it cannot.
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
  void setProcessEnded(ProcessEnded ended) { processEnded_ = std::move(ended); }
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

  // How many of the page's loads failed (tests).
  uint64_t loadsFailed() const { return loadsFailed_; }

 private:
  Policy decide(const std::string& uri) override;
  void frameArrived() override { ++framesDelivered_; }
  void loadFailed(const std::string& uri, const std::string& reason) override;
  void processEnded(bool overMemoryLimit) override;
  void uploadPending();

  int width_;
  int height_;
  std::unique_ptr<webengine::Page> page_;
  Decider decider_;
  ProcessEnded processEnded_;
  ofTexture texture_;
  bool opaque_ = false;
  uint64_t framesDelivered_ = 0;
  uint64_t loadsFailed_ = 0;
  std::string lastDecided_;
  int64_t fingerId_ = -1;  // the finger that acts as the pointer
};

// Pumps the engine's main context: dispatches what is ready, at most
// maxDispatches sources or budgetMs milliseconds. Does nothing before the
// engine was started. Returns how many dispatches ran.
int pumpWebViews(double budgetMs = 4.0, int maxDispatches = 200);
