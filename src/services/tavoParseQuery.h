#pragma once
#include <lua.hpp>

#include <memory>
#include <vector>

#include "platform/BackendQuery.h"
#include "script/ScriptBinding.h"

// A query over one class of backend objects: constraints, orders, skip and
// limit, run in the background. Every find or count reports to the callback
// it was started with, unless the query was cancelled first; a find hands
// over fresh tavoParseObject boxes that the script owns.
class tavoParseQuery {
 public:
  static const char className[];
  static const ScriptBinding<tavoParseQuery>::MemberEntry methods[];

  // The backend class name (required).
  explicit tavoParseQuery(lua_State* L);
  // A query made natively (a relation's).
  explicit tavoParseQuery(BackendQuery q);

  int findObjects(lua_State* L);
  int cancel(lua_State* L);
  int countObjects(lua_State* L);
  int skip(lua_State* L);
  int limit(lua_State* L);
  int whereKeyEquals(lua_State* L);
  int whereKeyExists(lua_State* L);
  int whereKeyEqualsObject(lua_State* L);
  int whereKeyEqualsObjectWithClassAndId(lua_State* L);
  int whereKeyContainedIn(lua_State* L);
  int whereKeyMatchesQuery(lua_State* L);
  int whereKeyNotEqual(lua_State* L);
  int whereKeyGreaterThanDate(lua_State* L);
  int whereKeyLessThanDate(lua_State* L);
  int addDescendingOrder(lua_State* L);
  int descendingOrder(lua_State* L);
  int addAscendingOrder(lua_State* L);

 private:
  std::shared_ptr<BackendRequest> newRequest();
  int compare(lua_State* L, BackendQuery::Constraint::Kind kind);
  int dateConstraint(lua_State* L, BackendQuery::Constraint::Kind kind);

  BackendQuery query;
  std::vector<std::weak_ptr<BackendRequest>> running;  // what cancel stops
};
