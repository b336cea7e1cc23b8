/*
 * Binds the platform player service to script methods. Each service completion is re-posted to the
 * main-thread queue, and the task reaches this object through link, a shared pointer the
 * destructor clears, so a completion that outlives the object does nothing to it. connect and
 * displayAchievementView keep their callbacks in members and copy them before calling. getFriends
 * and reportAchievementProgress carry a local callback into the task and release it after one
 * call.
 */
#include "services/tavoGK.h"

#include <cstring>
#include <utility>

#include "platform/FriendsText.h"
#include "platform/Hashes.h"
#include "platform/PlayerScreens.h"
#include "platform/PlayerService.h"
#include "platform/Screens.h"
#include "platform/Settings.h"
#include "platform/SystemLog.h"
#include "platform/UrlOpener.h"
#include "script/LuaLock.h"
#include "script/MainThreadQueue.h"

const char tavoGK::className[] = "tavoGK";

const ScriptBinding<tavoGK>::MemberEntry tavoGK::methods[] = {
    {"connect", &tavoGK::connect},
    {"isConnected", &tavoGK::isConnected},
    {"getFriends", &tavoGK::getFriends},
    {"getId", &tavoGK::getId},
    {"openUrl", &tavoGK::openUrl},
    {"getAlias", &tavoGK::getAlias},
    {"getHashedId", &tavoGK::getHashedId},
    {"reportAchievementProgress", &tavoGK::reportAchievementProgress},
    {"displayAchievementView", &tavoGK::displayAchievementView},
    {"setupPeer", &tavoGK::setupPeer},
    {nullptr, nullptr},
};

namespace {

// Any byte at or above 0x80 makes the text non-ASCII; an empty string counts as ASCII.
bool isAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Pushes with the string's length, so embedded NULs survive.
void pushText(lua_State* L, const std::string& s) { lua_pushlstring(L, s.data(), s.size()); }

// The players as the log shows them, one line whatever their names hold.
std::string describePlayers(const std::vector<FriendRecord>& friends) {
  std::string out = "(";
  for (std::size_t i = 0; i < friends.size(); ++i) {
    if (i) out += ", ";
    out += "<player " + luaQuoted(friends[i].playerId) + " " + luaQuoted(friends[i].alias) + ">";
  }
  return out + ")";
}

}  // namespace

// link starts out pointing at this object and is cleared by the destructor.
tavoGK::tavoGK(lua_State*) : lock(luaStateLockInstance()), link(std::make_shared<tavoGK*>(this)) {}

tavoGK::~tavoGK() { *link = nullptr; }

int tavoGK::connect(lua_State* L) {
  // Replaces any earlier connect callback: if two connects are pending, each completion calls
  // whichever callback is stored at that time.
  connectRef.set(L, 2);
  PlayerService::instance().signIn([link = link](SignInOutcome outcome) {
    MainThreadQueue::instance().post([link, outcome = std::move(outcome)](lua_State*) {
      // A failure records lastError when the object still lives, but calls no callback and leaves
      // connected as it was.
      if (!outcome.ok) {
        NSLog("connection error: %s", outcome.error.c_str());
        if (tavoGK* self = *link) self->lastError = outcome.error;
        return;
      }
      // The local player is set even when the object is already gone.
      PlayerService::instance().setLocalPlayer(outcome.profile);
      tavoGK* self = *link;
      if (!self) return;
      // A copy: the callback may let the object be collected.
      const ScriptCallback callback = self->connectRef;
      callback.call({}, "connect callback error", false);
      // connected turns true only after the callback returns, and only if the object survived it;
      // isConnected called inside the callback still gives the old value.
      if (tavoGK* still = *link) still->connected = true;
    });
  });
  return 0;
}

int tavoGK::isConnected(lua_State* L) {
  lua_pushboolean(L, connected);
  return 1;
}

int tavoGK::getFriends(lua_State* L) {
  ScriptCallback callback;
  callback.set(L, 2);
  // Without a local player, the callback is released without being called.
  if (!PlayerService::instance().localPlayer()) {
    callback.release();
    return 0;
  }
  // The setting is read now, at call time; the parsing and logging happen in the task.
  MainThreadQueue::instance().post([callback, setting = settingValue("TAVO_PLAYER_FRIENDS")](lua_State*) mutable {
    const auto friends = parseFriendsSetting(setting);
    NSLog("friends %s", describePlayers(friends).c_str());
    const auto entries = friendEntries(friends);
    std::string list = "(";
    // Joins the entries into one log line: entries a and b log as (a, b).
    for (std::size_t i = 0; i < entries.size(); ++i) list += (i ? ", " : "") + entries[i];
    NSLog("%s", (list + ")").c_str());
    const std::string text = friendsLuaText(entries);
    NSLog("%s", text.c_str());
    callback.call(
        [&](lua_State* S) {
          // The callback gets the friends as a single string of Lua text built by friendsLuaText.
          pushText(S, text);
          return 1;
        },
        "friend data callback error", false);
    callback.release();
  });
  return 0;
}

int tavoGK::getId(lua_State* L) {
  const auto player = PlayerService::instance().localPlayer();
  // A non-ASCII player id gives nil, as does a missing player.
  if (player && isAscii(player->playerId))
    pushText(L, player->playerId);
  else
    lua_pushnil(L);
  return 1;
}

int tavoGK::openUrl(lua_State* L) {
  openUrlOutside(checkString(L, 2));
  return 0;
}

int tavoGK::getAlias(lua_State* L) {
  const auto player = PlayerService::instance().localPlayer();
  if (player)
    pushText(L, player->alias);
  else
    lua_pushnil(L);
  return 1;
}

int tavoGK::getHashedId(lua_State* L) {
  const auto player = PlayerService::instance().localPlayer();
  // A missing player or an empty id gives nil without hashing.
  if (!player || player->playerId.empty()) {
    lua_pushnil(L);
    return 1;
  }
  // If the id holds a NUL, only the part before it is hashed, and the salt after it is lost as
  // well.
  std::string salted = player->playerId + settingValue("TAVO_PLAYER_ID_SALT");
  salted.resize(std::strlen(salted.c_str()));  // the digest covers the text up to a NUL
  pushText(L, md5Hex(salted));
  return 1;
}

int tavoGK::reportAchievementProgress(lua_State* L) {
  const std::string identifier = checkString(L, 2);  // up to a NUL
  const double percent = checkNumber(L, 3);
  ScriptCallback callback;
  callback.set(L, 4);
  const bool ascii = isAscii(identifier);
  NSLog("achievement ident: %s", ascii ? identifier.c_str() : "(null)");
  // An empty or non-ASCII identifier never reaches the service, and the callback is released
  // without being called.
  if (identifier.empty() || !ascii) {
    NSLog("couldn't load achievement");
    callback.release();
    return 0;
  }
  NSLog("achievement percent: %f", percent);
  // identifier is captured for the completion banner.
  PlayerService::instance().reportAchievement(identifier, percent, [callback, identifier](ReportOutcome outcome) {
    MainThreadQueue::instance().post([callback, identifier, outcome = std::move(outcome)](lua_State*) mutable {
      if (!outcome.ok) NSLog("error: %s", outcome.error.c_str());
      // The banner depends only on completed, so it can appear even when ok is false.
      if (outcome.completed) showBanner("Achievement completed: " + identifier);
      callback.call(
          [&](lua_State* S) {
            lua_pushboolean(S, !outcome.ok);  // true when the report failed
            return 1;
          },
          "achievement callback error", false);
      callback.release();
    });
  });
  return 0;
}

int tavoGK::displayAchievementView(lua_State* L) {
  achievementViewRef.set(L, 2);
  // Storing the callback first lets both the no-player path and the screen's return call the same
  // member.
  if (!PlayerService::instance().localPlayer()) {
    // No screen without a player: the callback at once, under the lock the
    // calling script method already holds.
    achievementViewRef.call({}, "achievement view callback error", false);
    return 0;
  }
  // When the screen returns, a main-thread task calls whichever view callback is stored at that
  // time, copied first because the call may let the object be collected.
  auto screen = std::make_shared<AchievementsScreen>([link = link] {
    NSLog("view came back");
    MainThreadQueue::instance().post([link](lua_State*) {
      tavoGK* self = *link;
      if (!self) return;
      const ScriptCallback callback = self->achievementViewRef;
      callback.call({}, "achievement view callback error", false);
    });
  });
  // This object holds the screen; the load completion holds it only weakly, so a result that
  // arrives after every owner has let go is dropped.
  achievementController = screen;
  hasAchievementController = true;
  screens::present(screen);
  PlayerService::instance().loadAchievements([weak = std::weak_ptr<AchievementsScreen>(screen)](
                                                 AchievementsOutcome outcome) {
    MainThreadQueue::instance().post([weak, outcome = std::move(outcome)](lua_State*) mutable {
      auto shown = weak.lock();
      if (!shown) return;
      if (outcome.ok)
        shown->setList(std::move(outcome.list));
      else
        shown->setError(outcome.error);
    });
  });
  return 0;
}

int tavoGK::setupPeer(lua_State*) {
  // Only logs; no callback is taken and nothing is returned to the script.
  NSLog("setupPeer: no nearby-peer radio here; nothing is shown");
  return 0;
}
