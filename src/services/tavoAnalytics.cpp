/*
 * Forwards a script's named event to the shared analytics client and converts the parameters table
 * with luaToFoundation.
 */
#include "services/tavoAnalytics.h"

#include "platform/AnalyticsClient.h"
#include "services/LuaFoundation.h"

const char tavoAnalytics::className[] = "tavoAnalytics";

const ScriptBinding<tavoAnalytics>::MemberEntry tavoAnalytics::methods[] = {
    {"logEvent", &tavoAnalytics::logEvent},
    {nullptr, nullptr},
};

tavoAnalytics::tavoAnalytics(lua_State* L) {}

int tavoAnalytics::logEvent(lua_State* L) {
  std::string name = checkUtf8(L, 2);
  // Any third argument that is not a table, nil included, logs the event without parameters.
  if (lua_istable(L, 3))
    AnalyticsClient::shared().logEvent(std::move(name), luaToFoundation(L, 3));
  else
    AnalyticsClient::shared().logEvent(std::move(name));
  return 0;
}
