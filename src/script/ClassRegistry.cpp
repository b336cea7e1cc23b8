#include "script/ClassRegistry.h"

#include <cstddef>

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
#include "script/ScriptBinding.h"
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
// One row of a registration list: the class's name and its Register.
struct RegisterFn {
  constexpr RegisterFn(std::nullptr_t) {}
  constexpr RegisterFn(const char* n, void (*f)(lua_State*)) : name(n), fn(f) {}
  const char* name = nullptr;
  void (*fn)(lua_State*) = nullptr;
};

template <typename T>
constexpr RegisterFn reg() {
  return {T::className, &ScriptBinding<T>::Register};
}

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
    nullptr,
};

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
    nullptr,
};

void registerAll(lua_State* L, const RegisterFn* list) {
  for (; list->fn; ++list) list->fn(L);
}

std::vector<const char*> namesOf(const RegisterFn* list) {
  std::vector<const char*> names;
  for (; list->fn; ++list) names.push_back(list->name);
  return names;
}
}  // namespace

void registerCoreClasses(lua_State* L) { registerAll(L, kCoreClasses); }
void registerAppClasses(lua_State* L) { registerAll(L, kAppClasses); }

const std::vector<const char*>& coreClassNames() {
  static const std::vector<const char*> names = namesOf(kCoreClasses);
  return names;
}
const std::vector<const char*>& appClassNames() {
  static const std::vector<const char*> names = namesOf(kAppClasses);
  return names;
}
