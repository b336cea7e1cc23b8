/*
 * Builds a backend query for scripts and runs it. The where and order methods append constraints
 * and sort keys to the held BackendQuery. findObjects and countObjects pass it to BackendService
 * with a fresh BackendRequest, tracked weakly in running so that cancel can flag every one still
 * alive. Completions are posted to the main thread; they skip a flagged request, hand results to
 * deliverFind or deliverCount, and release the callback either way. Found objects reach the script
 * as new tavoParseObject wrappers in a Lua array.
 */
#include "services/tavoParseQuery.h"

#include <algorithm>
#include <cstdio>

#include "platform/BackendService.h"
#include "platform/SystemLog.h"
#include "script/MainThreadQueue.h"
#include "script/ScriptArgs.h"
#include "services/BackendCallback.h"
#include "services/LuaFoundation.h"
#include "services/tavoParseObject.h"

using Kind = BackendQuery::Constraint::Kind;

const char tavoParseQuery::className[] = "tavoParseQuery";

const ScriptBinding<tavoParseQuery>::MemberEntry tavoParseQuery::methods[] = {
    {"findObjects", &tavoParseQuery::findObjects},
    {"cancel", &tavoParseQuery::cancel},
    {"countObjects", &tavoParseQuery::countObjects},
    {"skip", &tavoParseQuery::skip},
    {"limit", &tavoParseQuery::limit},
    {"whereKeyEquals", &tavoParseQuery::whereKeyEquals},
    {"whereKeyExists", &tavoParseQuery::whereKeyExists},
    {"whereKeyEqualsObject", &tavoParseQuery::whereKeyEqualsObject},
    {"whereKeyEqualsObjectWithClassAndId", &tavoParseQuery::whereKeyEqualsObjectWithClassAndId},
    {"whereKeyContainedIn", &tavoParseQuery::whereKeyContainedIn},
    {"whereKeyMatchesQuery", &tavoParseQuery::whereKeyMatchesQuery},
    {"whereKeyNotEqual", &tavoParseQuery::whereKeyNotEqual},
    {"whereKeyGreaterThanDate", &tavoParseQuery::whereKeyGreaterThanDate},
    {"whereKeyLessThanDate", &tavoParseQuery::whereKeyLessThanDate},
    {"addDescendingOrder", &tavoParseQuery::addDescendingOrder},
    {"descendingOrder", &tavoParseQuery::descendingOrder},
    {"addAscendingOrder", &tavoParseQuery::addAscendingOrder},
    {nullptr, nullptr},
};

tavoParseQuery::tavoParseQuery(lua_State* L) : query(checkUtf8(L, 1)) {}

tavoParseQuery::tavoParseQuery(BackendQuery q) : query(std::move(q)) {}

std::shared_ptr<BackendRequest> tavoParseQuery::newRequest() {
  // Entries whose request is already freed are pruned here, so running keeps only requests that
  // something still holds.
  std::erase_if(running, [](const auto& r) { return r.expired(); });
  auto request = std::make_shared<BackendRequest>();
  running.push_back(request);
  return request;
}

namespace {
void deliverFind(const ScriptCallback& callback, std::vector<std::shared_ptr<BackendObject>>& objects,
                 const BackendError& err) {
  std::printf("returning from find\nabout to call: %d\ncall succeeded\n", callback.callbackRef);
  std::fflush(stdout);
  std::string error;
  bool ok;
  if (!err) {
    NSLog("Successfully retrieved %d objects.", static_cast<int>(objects.size()));
    ok = callRequestCallback(callback, [&objects](lua_State* L) {
      // The array is presized and filled from index 1 in result order. Moving each object into its
      // wrapper empties the vector's entries, so the vector is cleared afterwards.
      lua_createtable(L, static_cast<int>(objects.size()), 0);
      int i = 0;
      for (auto& o : objects) {
        // Each result is a fresh native object: its box owns it.
        ScriptBinding<tavoParseObject>::pushNew(L, std::move(o));
        lua_rawseti(L, -2, ++i);
      }
      objects.clear();
      return 1;
    }, false, error);
  } else {
    ok = callRequestCallback(callback, [&err](lua_State* L) {
      lua_pushboolean(L, 0);
      pushBackendReason(L, err.code);
      return 2;
    }, false, error);
  }
  if (!ok) NSLog("Callback Error: %s", error.c_str());
}

void deliverCount(const ScriptCallback& callback, long long n, const BackendError& err) {
  std::string error;
  if (!err) {
    // The count goes to Lua as a double, which is exact up to 2^53.
    if (!callRequestCallback(callback, [n](lua_State* L) {
          lua_pushnumber(L, static_cast<double>(n));
          return 1;
        }, false, error))
      NSLog("Callback Error: %s", error.c_str());
  } else if (!callRequestCallback(callback, [](lua_State* L) {
               lua_pushboolean(L, 0);
               return 1;
             }, false, error)) {
    NSLog("Error: %s %s", err.message.c_str(), err.userInfo().c_str());
  }
}
}  // namespace

int tavoParseQuery::findObjects(lua_State* L) {
  if (!lua_isfunction(L, 2)) return 0;
  // Without a function argument nothing is queried.
  auto callback = std::make_shared<RequestCallback>(L, 2);
  auto request = newRequest();
  // The callback and request are captured by shared pointer, so both live until the posted
  // delivery has run, whatever becomes of the wrapper.
  BackendService::shared().find(query, request, [callback, request](auto objects, const BackendError& err) {
    callback->handOver();
    MainThreadQueue::instance().post(
        [callback, request, objects = std::move(objects), err](lua_State*) mutable {
          // A cancel that came after the find finished still holds.
          if (!request->cancelled) deliverFind(callback->callback(), objects, err);
          callback->release();
        });
  });
  return 0;
}

int tavoParseQuery::cancel(lua_State* L) {
  // Flagged requests still complete and still release their callbacks, but deliver nothing.
  // Clearing the list means a later cancel does not touch them again.
  for (auto& weak : running)
    if (auto r = weak.lock()) r->cancelled = true;
  running.clear();
  return 0;
}

int tavoParseQuery::countObjects(lua_State* L) {
  if (!lua_isfunction(L, 2)) return 0;
  auto callback = std::make_shared<RequestCallback>(L, 2);
  auto request = newRequest();
  BackendService::shared().count(query, request, [callback, request](long long n, const BackendError& err) {
    callback->handOver();
    MainThreadQueue::instance().post([callback, request, n, err](lua_State*) {
      if (!request->cancelled) deliverCount(callback->callback(), n, err);
      callback->release();
    });
  });
  return 0;
}

int tavoParseQuery::skip(lua_State* L) {
  query.skip = checkInt(L, 2);
  return 0;
}

int tavoParseQuery::limit(lua_State* L) {
  query.limit = checkInt(L, 2);
  return 0;
}

// Equal and not equal: a number (or numeric string) as a double, other text
// as a string; any other value adds nothing.
int tavoParseQuery::compare(lua_State* L, Kind kind) {
  BackendQuery::Constraint c;
  c.kind = kind;
  c.key = checkUtf8(L, 2);
  // Unlike setObject, numbers here are stored as given, so 7.5 matches 7.5. A numeric string such
  // as "7" still becomes a number, because lua_isnumber accepts it.
  if (lua_isnumber(L, 3))
    c.value = FValue::number(lua_tonumber(L, 3));
  else if (lua_type(L, 3) == LUA_TSTRING)
    c.value = FValue::string(checkUtf8(L, 3));
  else
    return 0;
  query.add(std::move(c));
  return 0;
}

int tavoParseQuery::whereKeyEquals(lua_State* L) { return compare(L, Kind::Equals); }
int tavoParseQuery::whereKeyNotEqual(lua_State* L) { return compare(L, Kind::NotEqual); }

int tavoParseQuery::whereKeyExists(lua_State* L) {
  BackendQuery::Constraint c;
  c.kind = Kind::Exists;
  c.key = checkUtf8(L, 2);
  query.add(std::move(c));
  return 0;
}

int tavoParseQuery::whereKeyEqualsObject(lua_State* L) {
  BackendQuery::Constraint c;
  c.key = checkUtf8(L, 2);
  c.value = FValue::reference(ScriptBinding<tavoParseObject>::check(L, 3)->backendObject());
  query.add(std::move(c));
  return 0;
}

int tavoParseQuery::whereKeyEqualsObjectWithClassAndId(lua_State* L) {
  BackendQuery::Constraint c;
  c.key = checkUtf8(L, 2);
  std::string cls = checkUtf8(L, 3);
  c.value = FValue::reference(BackendObject::withoutData(std::move(cls), checkUtf8(L, 4)));
  query.add(std::move(c));
  return 0;
}

int tavoParseQuery::whereKeyContainedIn(lua_State* L) {
  BackendQuery::Constraint c;
  c.kind = Kind::ContainedIn;
  c.key = checkUtf8(L, 2);
  // A list that is not a table adds no constraint.
  if (!lua_istable(L, 3)) return 0;
  lua_pushnil(L);
  // lua_next visits every key, not only 1 to n, in no set order. Numbers pass through truncToInt
  // and strings through checkUtf8, and other values are skipped: {"a", 5, true} adds "a" and 5.
  while (lua_next(L, 3)) {
    if (lua_isnumber(L, -1))
      c.values.push_back(FValue::number(truncToInt(lua_tonumber(L, -1))));
    else if (lua_type(L, -1) == LUA_TSTRING)
      c.values.push_back(FValue::string(checkUtf8(L, -1)));
    // Popping the value leaves the key on top for the next lua_next step.
    lua_pop(L, 1);
  }
  query.add(std::move(c));
  return 0;
}

int tavoParseQuery::whereKeyMatchesQuery(lua_State* L) {
  BackendQuery::Constraint c;
  c.kind = Kind::MatchesQuery;
  c.key = checkUtf8(L, 2);
  // The inner query as it is now: later changes to it, or to this query,
  // cannot make the query contain itself.
  const BackendQuery& inner = ScriptBinding<tavoParseQuery>::check(L, 3)->query;
  // An inner query already at kMaxDepth is refused, so this query's depth, set to one more than
  // the inner's, never exceeds kMaxDepth.
  if (inner.depth >= BackendQuery::kMaxDepth)
    return luaL_error(L, "queries nested more than %d deep", BackendQuery::kMaxDepth);
  c.inner = std::make_shared<const BackendQuery>(inner);
  // max keeps the deepest of several matched queries.
  query.depth = std::max(query.depth, inner.depth + 1);
  query.add(std::move(c));
  return 0;
}

int tavoParseQuery::dateConstraint(lua_State* L, Kind kind) {
  BackendQuery::Constraint c;
  c.kind = kind;
  c.key = checkUtf8(L, 2);
  // The date comes from the script as a plain number of seconds and is stored unconverted.
  c.seconds = checkNumber(L, 3);
  query.add(std::move(c));
  return 0;
}

int tavoParseQuery::whereKeyGreaterThanDate(lua_State* L) { return dateConstraint(L, Kind::GreaterThanDate); }
int tavoParseQuery::whereKeyLessThanDate(lua_State* L) { return dateConstraint(L, Kind::LessThanDate); }

int tavoParseQuery::addDescendingOrder(lua_State* L) {
  query.orders.push_back({checkUtf8(L, 2), true});
  return 0;
}

int tavoParseQuery::descendingOrder(lua_State* L) {
  std::string key = checkUtf8(L, 2);
  // descendingOrder replaces every earlier sort key with this one, while the add methods append
  // after the existing ones.
  query.orders.assign(1, {std::move(key), true});
  return 0;
}

int tavoParseQuery::addAscendingOrder(lua_State* L) {
  query.orders.push_back({checkUtf8(L, 2), false});
  return 0;
}
