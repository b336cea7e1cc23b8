/*
 * Passes script calls on to the single RenderCore taken at construction. Added sheets go over as
 * the Lua state and slot 2, removed ones as a checked sheet pointer.
 */
#include "render/tavoRenderer.h"

#include <string>

#include "render/RenderCore.h"
#include "render/tavoSpriteSheet.h"

const char tavoRenderer::className[] = "tavoRenderer";

const ScriptBinding<tavoRenderer>::MemberEntry tavoRenderer::methods[] = {
    {"setSpriteSheet", &tavoRenderer::setSpriteSheet},
    {"removeSheet", &tavoRenderer::removeSheet},
    {"addAtStart", &tavoRenderer::addAtStart},
    {"loadFboPixelShader", &tavoRenderer::loadFboPixelShader},
    {nullptr, nullptr},
};

tavoRenderer::tavoRenderer(lua_State*) : core(RenderCore::getInstance()) {}

int tavoRenderer::setSpriteSheet(lua_State* L) {
  core->appendSheet(L, 2);
  return 0;
}

int tavoRenderer::removeSheet(lua_State* L) {
  core->removeSheet(ScriptBinding<tavoSpriteSheet>::check(L, 2));
  return 0;
}

int tavoRenderer::addAtStart(lua_State* L) {
  core->insertSheetAtStart(L, 2);
  return 0;
}

int tavoRenderer::loadFboPixelShader(lua_State* L) {
  std::size_t len = 0;
  const char* source = checkString(L, 2, &len);
  std::string log;
  // The shader text is copied with its length, so zero bytes inside it are kept. Success pushes
  // one value; failure pushes false and the log, two values.
  if (core->loadFboPixelShader(std::string(source, len), &log)) {
    lua_pushboolean(L, 1);
    return 1;
  }
  lua_pushboolean(L, 0);
  lua_pushlstring(L, log.data(), log.size());
  return 2;
}
