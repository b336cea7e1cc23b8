#include "script/ClassRegistry.h"

#include "render/tavoSprite.h"
#include "script/ScriptBinding.h"

namespace {
using RegisterFn = void (*)(lua_State*);

template <typename T>
constexpr RegisterFn reg() {
  return &ScriptBinding<T>::Register;
}

// Adding a class: its include above and one row in its list, at its place.
const RegisterFn kCoreClasses[] = {
    reg<tavoSprite>(),
    nullptr,
};

const RegisterFn kAppClasses[] = {
    nullptr,
};

void registerAll(lua_State* L, const RegisterFn* list) {
  for (; *list; ++list) (*list)(L);
}
}  // namespace

void registerCoreClasses(lua_State* L) { registerAll(L, kCoreClasses); }
void registerAppClasses(lua_State* L) { registerAll(L, kAppClasses); }
