/*
 * Wraps a shared BackendObject for scripts. Setters convert Lua values to FValues under a key, and
 * getters convert them back with foundationToLua. save, saveEventually and deleteEventually hand
 * the object to BackendService. save's callback rides in its completion, is posted to the main
 * thread, goes through deliverSave there and is then released, so the report needs no wrapper.
 */
#include "services/tavoParseObject.h"

#include <cstdio>

#include "platform/BackendService.h"
#include "platform/SystemLog.h"
#include "script/MainThreadQueue.h"
#include "script/ScriptArgs.h"
#include "services/BackendCallback.h"
#include "services/LuaFoundation.h"

const char tavoParseObject::className[] = "tavoParseObject";

const ScriptBinding<tavoParseObject>::MemberEntry tavoParseObject::methods[] = {
    {"setObject", &tavoParseObject::setObject},
    {"setObjectWithClassAndId", &tavoParseObject::setObjectWithClassAndId},
    {"save", &tavoParseObject::save},
    {"getObject", &tavoParseObject::getObject},
    {"allKeys", &tavoParseObject::allKeys},
    {"setParseObject", &tavoParseObject::setParseObject},
    {"incrementKey", &tavoParseObject::incrementKey},
    {"getId", &tavoParseObject::getId},
    {"deleteEventually", &tavoParseObject::deleteEventually},
    {"saveEventually", &tavoParseObject::saveEventually},
    {nullptr, nullptr},
};

// The class name is argument 1; the second constructor takes an object it is handed, which other
// holders may share.
tavoParseObject::tavoParseObject(lua_State* L) : object(std::make_shared<BackendObject>(checkUtf8(L, 1))) {}

tavoParseObject::tavoParseObject(std::shared_ptr<BackendObject> o) : object(std::move(o)) {}

int tavoParseObject::setObject(lua_State* L) {
  // The key comes after the value: setObject(42, "score").
  const std::string key = checkUtf8(L, 3);
  FValue value;
  // Numbers are tested first, and lua_isnumber also accepts numeric strings, so "7" is stored as a
  // number. Any other value, nil or a table included, is stored as its truthiness.
  if (lua_isnumber(L, 2))
    value = FValue::number(truncToInt(lua_tonumber(L, 2)));
  else if (lua_isstring(L, 2))
    value = FValue::string(checkUtf8(L, 2));
  else
    value = FValue::boolean(lua_toboolean(L, 2) != 0);
  object->set(key, std::move(value));
  return 0;
}

int tavoParseObject::setObjectWithClassAndId(lua_State* L) {
  std::string cls = checkUtf8(L, 2);
  std::string id = checkUtf8(L, 3);
  const std::string key = checkUtf8(L, 4);
  object->set(key, FValue::reference(BackendObject::withoutData(std::move(cls), std::move(id))));
  return 0;
}

namespace {
void deliverSave(const ScriptCallback& callback, const BackendError& err) {
  std::printf("returning from save\nabout to call\ncall succeeded\n");
  std::fflush(stdout);
  std::string error;
  if (!err) {
    callRequestCallback(callback, [](lua_State* L) {
      lua_pushboolean(L, 1);
      return 1;
    }, false, error);  // a failure after a successful save is not reported
  } else if (!callRequestCallback(callback, [&err](lua_State* L) {
               lua_pushboolean(L, 0);
               pushBackendReason(L, err.code);
               return 2;
             }, true, error)) {
    NSLog("Callback Error: %s", error.c_str());
  }
}
}  // namespace

int tavoParseObject::save(lua_State* L) {
  // Without a function the save is not started at all.
  if (!lua_isfunction(L, 2)) return 0;
  ScriptCallback callback;
  callback.set(L, 2);
  // The callback is copied into this completion rather than kept on the wrapper, so each save
  // answers to its own callback even if save is called again before the first one finishes.
  BackendService::shared().save(object, [callback](const BackendError& err) {
    MainThreadQueue::instance().post([callback, err](lua_State*) mutable {
      deliverSave(callback, err);
      callback.release();
    });
  });
  return 0;
}

int tavoParseObject::getObject(lua_State* L) {
  const FValue value = object->get(checkUtf8(L, 2));
  NSLog("gettingObject: %s", value.description().c_str());
  foundationToLua(L, value);
  return 1;
}

int tavoParseObject::allKeys(lua_State* L) {
  FValue::Array keys;
  // Keys come back as a Lua array of strings, in the order allKeys gives them.
  for (auto& k : object->allKeys()) keys.push_back(FValue::string(std::move(k)));
  foundationToLua(L, FValue::array(std::move(keys)));
  return 1;
}

int tavoParseObject::setParseObject(lua_State* L) {
  tavoParseObject* other = ScriptBinding<tavoParseObject>::check(L, 2);
  const std::string key = checkUtf8(L, 3);
  // The other wrapper's object pointer is stored, so both wrappers refer to the same
  // BackendObject.
  object->set(key, FValue::reference(other->object));
  return 0;
}

int tavoParseObject::incrementKey(lua_State* L) {
  const std::string key = checkUtf8(L, 2);
  // The step defaults to 1; incrementKey("hits", -2) lowers the value.
  object->increment(key, optInt(L, 3, 1));
  return 0;
}

int tavoParseObject::getId(lua_State* L) {
  const std::string id = object->objectId();
  // An empty id becomes nil.
  foundationToLua(L, id.empty() ? FValue() : FValue::string(id));
  return 1;
}

int tavoParseObject::deleteEventually(lua_State* L) {
  BackendService::shared().deleteEventually(object);
  return 0;
}

int tavoParseObject::saveEventually(lua_State* L) {
  BackendService::shared().saveEventually(object);
  return 0;
}
