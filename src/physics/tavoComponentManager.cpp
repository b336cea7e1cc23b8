/*
 * Lets scripts put TavoBox2d worlds into the shared ComponentList and take them out. Adding moves
 * a script reference to the world into the list along with its raw pointer. Removing passes only
 * the pointer the script gave.
 */
#include "physics/tavoComponentManager.h"

#include <utility>

#include "physics/ComponentList.h"
#include "physics/TavoBox2d.h"
#include "script/ScriptRef.h"

const char tavoComponentManager::className[] = "tavoComponentManager";

const ScriptBinding<tavoComponentManager>::MemberEntry tavoComponentManager::methods[] = {
    {"addComponent", &tavoComponentManager::addComponent},
    {"removeComponent", &tavoComponentManager::removeComponent},
    {"addAtStart", &tavoComponentManager::addAtStart},
    {nullptr, nullptr},
};

// Touches the list so it exists before the first add or remove.
tavoComponentManager::tavoComponentManager(lua_State*) { ComponentList::getInstance(); }

int tavoComponentManager::addComponent(lua_State* L) {
  ScriptRef<TavoBox2d> world;
  // The world is the argument at index 2, and set returns its pointer.
  TavoBox2d* w = world.set(L, 2);
  ComponentList::getInstance()->add(w, std::move(world));
  return 0;
}

int tavoComponentManager::removeComponent(lua_State* L) {
  ComponentList::getInstance()->remove(ScriptBinding<TavoBox2d>::check(L, 2));
  return 0;
}

int tavoComponentManager::addAtStart(lua_State* L) {
  ScriptRef<TavoBox2d> world;
  TavoBox2d* w = world.set(L, 2);
  ComponentList::getInstance()->addAtStart(w, std::move(world));
  return 0;
}
