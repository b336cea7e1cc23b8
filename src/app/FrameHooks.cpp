#include "app/FrameHooks.h"

#include "app/ClassLists.h"
#include "physics/ComponentList.h"
#include "render/RenderCore.h"

void setupScriptHost(ofxTavo& engine) {
  RenderCore* renderer = RenderCore::getInstance();
  engine.afterUpdate = [] { ComponentList::getInstance()->update(); };
  engine.afterDraw = [renderer] { renderer->draw(); };
  engine.setup(coreClasses());
}
