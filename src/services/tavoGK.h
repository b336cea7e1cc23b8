#pragma once
#include <lua.hpp>

#include <Poco/Mutex.h>
#include <memory>
#include <string>

#include "script/ScriptBinding.h"
#include "script/ScriptCallback.h"

class AchievementsScreen;

// The local player for scripts: sign-in, the identifier, alias and a salted
// hashed identifier, friends (as Lua source text), achievement reports with
// the completion banner, the achievements screen, and opening URLs outside.
// The work is the platform layer's player service; every completion reaches
// the script through the main-thread queue, under luaStateLock. One-shot
// callbacks (friends, reports) travel with their request and still run after
// the object is collected; stored ones (sign-in, achievements screen) are
// reached through a link the destructor clears.
//
// Settings: TAVO_PLAYER_SIGNIN, TAVO_PLAYER_ALIAS (the player service),
// TAVO_PLAYER_ID_SALT (the hashed identifier's salt, empty when unset),
// TAVO_PLAYER_FRIENDS ("playerID=alias" entries joined by ";").
class tavoGK {
 public:
  static const char className[];
  static const ScriptBinding<tavoGK>::MemberEntry methods[];

  explicit tavoGK(lua_State* L);
  ~tavoGK();

  int connect(lua_State* L);
  int isConnected(lua_State* L);
  int getFriends(lua_State* L);
  int getId(lua_State* L);
  int openUrl(lua_State* L);
  int getAlias(lua_State* L);
  int getHashedId(lua_State* L);
  int reportAchievementProgress(lua_State* L);
  int displayAchievementView(lua_State* L);
  int setupPeer(lua_State* L);

 private:
  std::shared_ptr<AchievementsScreen> achievementController;
  Poco::FastMutex* lock = nullptr;
  bool connected = false;
  bool hasAchievementController = false;
  ScriptCallback connectRef;
  ScriptCallback achievementViewRef;  // with luaState
  std::string lastError;
  std::shared_ptr<tavoGK*> link;
};
