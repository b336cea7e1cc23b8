/*
 * Holds two fixed tables of script class registration functions and hands them out. The core table
 * goes out as a ClassList to the host's set-up, and the app table is registered by
 * registerAppClasses. Each function registers its table's rows in array order. The name lists are
 * built from the same tables, so their order, duplicates included, always matches what
 * registration does.
 */
#include "app/ClassLists.h"

#include "audio/tavoPd.h"
#include "physics/QelComponent.h"
#include "physics/QelEntity.h"
#include "physics/TavoBox2d.h"
#include "physics/TavoBox2dRect.h"
#include "physics/tavoComponentManager.h"
#include "render/ObjectGroup.h"
#include "render/OrvSpace.h"
#include "render/OrvStarField.h"
#include "render/ParticleSystem.h"
#include "render/TorusObject.h"
#include "render/TrailObject.h"
#include "render/TriangleObjectGroup.h"
#include "render/tavoColor.h"
#include "render/tavoFont.h"
#include "render/tavoFontInfo.h"
#include "render/tavoGraphics.h"
#include "render/tavoImage.h"
#include "render/tavoLine.h"
#include "render/tavoPVRtoSpriteSheet.h"
#include "render/tavoRenderer.h"
#include "render/tavoShapeBatch.h"
#include "render/tavoSprite.h"
#include "render/tavoSpriteSheet.h"
#include "script/PFileSystem.h"
#include "script/tavoAsycCurl.h"
#include "services/tavoAnalytics.h"
#include "services/tavoGK.h"
#include "services/tavoGKMatch.h"
#include "services/tavoKeyboard.h"
#include "services/tavoOsc.h"
#include "services/tavoOscMessage.h"
#include "services/tavoOscReceiver.h"
#include "services/tavoParseObject.h"
#include "services/tavoParseQuery.h"
#include "services/tavoParseRelation.h"
#include "services/tavoWebview.h"

namespace {
// Adding a class: its include above and one row in its list, at its place.
const RegisterFn kCoreClasses[] = {
    reg<tavoImage>(),
    reg<tavoGraphics>(),
    reg<tavoSprite>(),
    reg<tavoSpriteSheet>(),
    reg<tavoShapeBatch>(),
    reg<tavoFont>(),
    reg<tavoLine>(),
    reg<tavoOsc>(),
    reg<tavoOscMessage>(),
    reg<tavoOscReceiver>(),
    reg<tavoRenderer>(),
};

// Row order here is registration order, and appClassNames follows it row for row. Moving a row
// moves its name in that list too.
const RegisterFn kAppClasses[] = {
    reg<tavoPd>(),
    reg<tavoColor>(),
    reg<OrvSpace>(),
    reg<tavoGK>(),
    reg<tavoAnalytics>(),
    reg<tavoKeyboard>(),
    reg<PFileSystem>(),
    reg<tavoPVRtoSpriteSheet>(),
    reg<ParticleSystem>(),
    reg<ObjectGroup>(),
    reg<tavoAsycCurl>(),
    reg<QelEntity>(),
    reg<QelComponent>(),
    reg<TavoBox2dRect>(),
    reg<TavoBox2d>(),
    reg<tavoComponentManager>(),
    reg<tavoWebview>(),
    reg<tavoAnalytics>(),  // registered again, as the start-up has always done
    reg<OrvStarField>(),
    reg<tavoParseObject>(),
    reg<tavoParseQuery>(),
    reg<tavoParseRelation>(),
    reg<tavoGKMatch>(),
    reg<TorusObject>(),
    reg<TriangleObjectGroup>(),
    reg<TrailObject>(),
    reg<tavoFontInfo>(),
};
}  // namespace

// The table is a namespace-scope static array, so whatever the returned ClassList keeps of it
// stays valid for the whole run.
ClassList coreClasses() { return kCoreClasses; }

void registerCoreClasses(lua_State* L) { registerClasses(L, kCoreClasses); }
void registerAppClasses(lua_State* L) { registerClasses(L, kAppClasses); }

// Built on the first call, as a function-local static whose initialisation C++ runs exactly once,
// even with concurrent first callers. Every later call returns the same vector without rebuilding
// it.
const std::vector<const char*>& coreClassNames() {
  static const std::vector<const char*> names = classNamesOf(kCoreClasses);
  return names;
}
const std::vector<const char*>& appClassNames() {
  static const std::vector<const char*> names = classNamesOf(kAppClasses);
  return names;
}
