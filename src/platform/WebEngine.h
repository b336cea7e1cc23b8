#pragma once
// The web engine behind WebView: WPE WebKit with its freedesktop backend in
// shared-memory mode, built as a module of its own (libtavo_webengine.so)
// that WebView loads when the first view is made, so a game that shows no
// page never maps the engine. Both sides are built from this tree by the
// same compiler; the module calls nothing of ours and reports through the
// interfaces below. Main thread only.
#include <cstdint>
#include <string>

namespace webengine {

constexpr const char* kModuleFile = "libtavo_webengine.so";
constexpr const char* kStartSymbol = "tavo_webengine_start";

// What a page's web process may hold before the engine ends it, in MB, and
// how often the process measures itself, in seconds.
constexpr unsigned kPageMemoryLimitMb = 1024;
constexpr double kMemoryPollSeconds = 1.0;

enum Modifiers : uint32_t { kShift = 1, kControl = 2, kAlt = 4, kMeta = 8 };

// The newest frame of a page in shared memory (premultiplied BGRA bytes),
// readable between Page::beginFrame and Page::endFrame.
struct Frame {
  const void* pixels = nullptr;
  int width = 0, height = 0, stride = 0;
  bool opaque = false;  // no alpha channel
};

// What the engine tells a page's owner, from inside Engine::pump.
class PageClient {
 public:
  enum class Policy { Load, Refuse };
  // Before every navigation the page is about to make; must not delete the page.
  virtual Policy decide(const std::string& uri) = 0;
  virtual void frameArrived() = 0;
  // A load failed for the reason; the page stays as it was.
  virtual void loadFailed(const std::string& uri, const std::string& reason) = 0;
  // The page's process ended on its own: crashed, or over its memory limit.
  virtual void processEnded(bool overMemoryLimit) = 0;

 protected:
  ~PageClient() = default;
};

class Page {
 public:
  // Ends the page's web process, whatever its page is doing, and lets the view go.
  virtual ~Page() = default;

  virtual void setBackgroundColor(double r, double g, double b, double a) = 0;
  // The HTML text (UTF-8), relative links resolved against baseUri.
  virtual void loadHtml(const std::string& html, const std::string& baseUri) = 0;
  virtual std::string title() const = 0;

  // Input in the page's pixels; keysym an XKB keysym, modifiers Modifiers bits.
  virtual void pointerMotion(int x, int y, uint32_t time) = 0;
  virtual void pointerButton(int x, int y, int button, bool pressed, uint32_t time) = 0;
  virtual void scroll(int x, int y, double dx, double dy, uint32_t time) = 0;
  virtual void key(uint32_t keysym, bool pressed, uint32_t modifiers, uint32_t time) = 0;

  virtual bool framePending() const = 0;
  // False when no frame waits; after true, endFrame gives it back and lets
  // the engine render the next.
  virtual bool beginFrame(Frame& frame) = 0;
  virtual void endFrame() = 0;
};

class Engine {
 public:
  // Null, with the reason, when the engine cannot make the view.
  virtual Page* createPage(int width, int height, PageClient* client, std::string& why) = 0;
  // Dispatches what is ready, at most maxDispatches sources or budgetMs.
  virtual int pump(double budgetMs, int maxDispatches) = 0;
  // Ends the web process of every page still alive (the program's end).
  virtual void endAllProcesses() = 0;
  virtual uint32_t keysymForCharacter(char32_t c) = 0;
  virtual std::string fileUri(const std::string& absolutePath) = 0;

 protected:
  ~Engine() = default;
};

// The module's one entry point: starts the engine once (later calls return
// the same one); null with the reason when it cannot start.
using StartFunction = Engine* (*)(std::string* why);

}  // namespace webengine
