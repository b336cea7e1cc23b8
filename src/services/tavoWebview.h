#pragma once
#include <SDL2/SDL_events.h>
#include <lua.hpp>

#include <memory>
#include <string>

#include "platform/Screens.h"
#include "platform/WebView.h"
#include "script/ScriptBinding.h"
#include "script/ScriptCallback.h"

class tavoWebview;

// Owns the web view of one help page: loads "help/<name>.html" from the data
// folder, shows it full-window as a modal screen of the platform layer and
// decides every navigation ("plb:exitBrowser" closes, "safari:" opens
// outside, the rest loads). While shown, the window's mouse, fingers, wheel
// and keys go to the page, but Escape: the desktop's back key closes the page
// as its exit link does, as does the end of its page process (crashed, or
// over its memory bound).
//
// The controller outlives its script object while its page is shown: the
// screens layer holds every shown page, and a closing page's completion holds
// it until it has run. So a page whose object was collected stays up, and its
// exit link still closes it and runs the callback set before.
class tavoWebviewController : public PlatformScreen, public std::enable_shared_from_this<tavoWebviewController> {
 public:
  // Makes the controller and shows the page at once (init:file:). A page
  // that cannot be found or shown logs one line and shows nothing.
  static std::shared_ptr<tavoWebviewController> create(tavoWebview* owner, const std::string& name);
  ~tavoWebviewController() override;

  bool isShown() const { return screens::isUp(this); }
  // Shown, or closed with its completion still to run.
  bool outlivesOwner() const { return isShown() || completionPending_; }
  WebView* view() const { return webView.get(); }

  void draw(ScreenPainter& painter) override;
  bool windowEvent(const SDL_Event& e) override;
  void keyPressed(int key) override;

  // The owner was collected: the controller keeps its callback from now on.
  void ownerCollected(const ScriptCallback& callback);

  tavoWebview* bwv = nullptr;         // the owning script object; null once collected
  std::unique_ptr<WebView> webView;  // released once the page has closed

 private:
  tavoWebviewController() = default;
  WebView::Policy decide(const std::string& uri);
  // Off the screens, the completion queued; once only.
  void close();

  bool closed_ = false;
  bool completionPending_ = false;
  ScriptCallback orphanCallback_;  // the callback of a collected owner
};

// The script's help page: made with the page's name, shown at once; its
// completion callback runs (on the main thread, under luaStateLock, from the
// completion queue) each time the page's exit link closes it.
class tavoWebview {
 public:
  static const char className[];
  static const ScriptBinding<tavoWebview>::MemberEntry methods[];

  explicit tavoWebview(lua_State* L);
  ~tavoWebview();

  // [callback: function]: stored when it is a function; otherwise nothing changes.
  int setCompletionCallback(lua_State* L);

  const ScriptCallback& completion() const { return callback; }
  const std::shared_ptr<tavoWebviewController>& getController() const { return controller; }

 private:
  ScriptCallback callback;  // callbackRef, hasCallback, L (the state that made the object)
  std::shared_ptr<tavoWebviewController> controller;
};
