/*
 * Exposes a backend object's relation under one key to script. addObject and removeObject forward
 * to the owner with that key, and getQuery pushes a new tavoParseQuery over the relation's class.
 * The owner is held shared, so it lives at least as long as this box.
 */
#include "services/tavoParseRelation.h"

#include "services/LuaFoundation.h"
#include "services/tavoParseObject.h"
#include "services/tavoParseQuery.h"

const char tavoParseRelation::className[] = "tavoParseRelation";

const ScriptBinding<tavoParseRelation>::MemberEntry tavoParseRelation::methods[] = {
    {"addObject", &tavoParseRelation::addObject},
    {"removeObject", &tavoParseRelation::removeObject},
    {"getQuery", &tavoParseRelation::getQuery},
    {nullptr, nullptr},
};

tavoParseRelation::tavoParseRelation(lua_State* L)
    : owner(ScriptBinding<tavoParseObject>::check(L, 1)->backendObject()), key(checkUtf8(L, 2)) {}

int tavoParseRelation::addObject(lua_State* L) {
  owner->addToRelation(key, ScriptBinding<tavoParseObject>::check(L, 2)->backendObject());
  return 0;
}

int tavoParseRelation::removeObject(lua_State* L) {
  owner->removeFromRelation(key, ScriptBinding<tavoParseObject>::check(L, 2)->backendObject());
  return 0;
}

int tavoParseRelation::getQuery(lua_State* L) {
  // The query's class comes from the owner for this key; owner and key are recorded on the query
  // so it refers to this relation.
  BackendQuery q(owner->relationClass(key));
  q.relationOwner = owner;
  q.relationKey = key;
  ScriptBinding<tavoParseQuery>::pushNew(L, std::move(q));
  return 1;
}
