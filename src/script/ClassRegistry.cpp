#include "script/ClassRegistry.h"

#include <cstddef>

#include "audio/tavoPd.h"
#include "render/tavoColor.h"
#include "render/tavoGraphics.h"
#include "render/tavoImage.h"
#include "render/tavoLine.h"
#include "render/tavoRenderer.h"
#include "render/tavoSprite.h"
#include "render/tavoSpriteSheet.h"
#include "script/PFileSystem.h"
#include "script/ScriptBinding.h"
#include "script/tavoAsycCurl.h"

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
    reg<tavoLine>(),
    reg<tavoRenderer>(),
    nullptr,
};

const RegisterFn kAppClasses[] = {
    reg<tavoPd>(),
    reg<tavoColor>(),
    reg<PFileSystem>(),
    reg<tavoAsycCurl>(),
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
