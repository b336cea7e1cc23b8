/*
 * Walks a registration list in order, calling each row's Register or collecting its name.
 */
#include "script/ClassRegistry.h"

void registerClasses(lua_State* L, ClassList list) {
  for (const RegisterFn& row : list) row.fn(L);
}

std::vector<const char*> classNamesOf(ClassList list) {
  std::vector<const char*> names;
  for (const RegisterFn& row : list) names.push_back(row.name);
  return names;
}
