#include "services/tavoWebview.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/HelpLinks.h"
#include "platform/SystemLog.h"
#include "platform/UrlOpener.h"
#include "script/MainThreadQueue.h"
#include "toolkit/ofAppRunner.h"
#include "toolkit/ofTextInput.h"
#include "toolkit/ofUtils.h"

namespace {
// The page background: a paper white, fully transparent, so where the page
// draws nothing the game shows.
constexpr double kBackground[4] = {0.968, 0.96, 0.935, 0.0};

bool readWhole(const std::string& path, std::string& out) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return !in.bad();
}
}  // namespace

std::shared_ptr<tavoWebviewController> tavoWebviewController::create(tavoWebview* owner, const std::string& name) {
  std::shared_ptr<tavoWebviewController> c(new tavoWebviewController());
  c->bwv = owner;
  const std::string path = ofToDataPath("help/" + name + ".html", true);
  std::string html;
  if (!readWhole(path, html)) {
    NSLog("help page not found: %s", path.c_str());
    return c;
  }
  auto view = std::make_unique<WebView>(ofGetWidth(), ofGetHeight());
  if (!view->valid()) {
    NSLog("help page cannot be shown: %s", path.c_str());
    return c;
  }
  view->setBackgroundColor(kBackground[0], kBackground[1], kBackground[2], kBackground[3]);
  // The view never outlives its controller, and decisions arrive only while it lives.
  view->setDecider([raw = c.get()](const std::string& uri) { return raw->decide(uri); });
  view->setProcessEnded([raw = c.get(), path](bool overMemoryLimit) {
    NSLog("help page closed: the process of %s %s", path.c_str(),
          overMemoryLimit ? "went over its memory bound" : "crashed");
    raw->close();
  });
  view->loadHtml(html, WebView::fileUri(path));
  c->webView = std::move(view);
  ofWantTextInput(c.get(), true);  // typed text reaches the page's own fields
  screens::present(c);
  return c;
}

tavoWebviewController::~tavoWebviewController() {
  ofWantTextInput(this, false);
  orphanCallback_.release();
}

void tavoWebviewController::ownerCollected(const ScriptCallback& callback) {
  bwv = nullptr;
  orphanCallback_ = callback;
}

WebView::Policy tavoWebviewController::decide(const std::string& uri) {
  if (closed_) return WebView::Policy::Refuse;
  const HelpLinkDecision d = decideHelpLink(uri);
  switch (d.action) {
    case HelpLinkDecision::Close:
      close();
      return WebView::Policy::Refuse;
    case HelpLinkDecision::OpenOutside:
      // Nothing opened it (no browser, a headless run): the view loads it itself.
      return openUrlInBrowser(d.address) ? WebView::Policy::Refuse : WebView::Policy::Load;
    case HelpLinkDecision::Allow:
      break;
  }
  return WebView::Policy::Load;
}

void tavoWebviewController::close() {
  if (closed_) return;
  closed_ = true;
  completionPending_ = true;
  // Runs on the main thread inside the engine's pump: the view cannot go
  // here. The completion holds the controller and lets the view go after
  // the callback, from the queue, outside the engine.
  MainThreadQueue::instance().post([self = shared_from_this()](lua_State*) {
    // A copy: the callback may drop and collect the owner while it runs.
    const ScriptCallback cb = self->bwv ? self->bwv->completion() : self->orphanCallback_;
    self->completionPending_ = false;
    cb.call({}, "help page completion callback error", false);
    self->webView.reset();
  });
  ofWantTextInput(this, false);
  screens::dismiss(this);  // the completion still holds the controller
}

void tavoWebviewController::draw(ScreenPainter&) {
  if (webView) webView->draw(0, 0);
}

bool tavoWebviewController::windowEvent(const SDL_Event& e) {
  // Escape goes on as a key to the screens' key path (keyPressed).
  if ((e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) && e.key.keysym.sym == SDLK_ESCAPE) return false;
  return webView && webView->handleEvent(e);
}

void tavoWebviewController::keyPressed(int key) {
  if (key == screens::kKeyEscape) close();
}

const char tavoWebview::className[] = "tavoWebview";

const ScriptBinding<tavoWebview>::MemberEntry tavoWebview::methods[] = {
    {"setCompletionCallback", &tavoWebview::setCompletionCallback},
    {nullptr, nullptr},
};

tavoWebview::tavoWebview(lua_State* L) {
  std::size_t len = 0;
  const char* name = checkString(L, 1, &len);
  controller = tavoWebviewController::create(this, std::string(name, len));
}

tavoWebview::~tavoWebview() {
  if (controller && controller->outlivesOwner()) {
    // The page stays up (or its completion is on its way) and still runs this object's callback.
    controller->ownerCollected(callback);
  } else {
    if (controller) controller->bwv = nullptr;
    callback.release();
  }
}

int tavoWebview::setCompletionCallback(lua_State* L) {
  callback.set(L, 2);
  return 0;
}
