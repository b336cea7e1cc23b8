/*
 * Connects the script host and the toolkit's run loop to the rest of the program. setupScriptHost
 * hangs the component list and the renderer on the host's after-update and after-draw steps, then
 * sets the host up with the core classes. hookRunLoop routes window input, web view pumping and
 * screen drawing through run-loop hooks.
 */
#include "app/FrameHooks.h"

#include "app/ClassLists.h"
#include "physics/ComponentList.h"
#include "platform/Screens.h"
#include "platform/TextFieldScreen.h"
#include "platform/WebView.h"
#include "render/RenderCore.h"
#include "toolkit/ofAppRunner.h"
#include "toolkit/ofxiPhoneKeyboard.h"

void setupScriptHost(ofxTavo& engine) {
  RenderCore* renderer = RenderCore::getInstance();
  engine.afterUpdate = [] { ComponentList::getInstance()->update(); };
  engine.afterDraw = [renderer] { renderer->draw(); };
  engine.setup(coreClasses());
}

void hookRunLoop() {
  ofRunLoopHooks hooks;
  hooks.takeWindowEvent = screens::takeWindowEvent;
  hooks.takeTouch = screens::takeTouch;
  hooks.takeKey = screens::takeKey;
  hooks.beforeUpdate = [] { pumpWebViews(); };
  hooks.afterDraw = screens::drawAll;
  ofSetRunLoopHooks(hooks);
  ofxiPhoneKeyboard::setPresenter(presentTextFieldScreen);
}
