#pragma once
#include <lua.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "script/ScriptBinding.h"
#include "script/ScriptCallback.h"

class MatchSession;
class MatchmakerScreen;

// A two-player match for scripts. createMatch shows the matchmaker screen and
// searches for the other player over TCP on a network thread (the platform
// layer's MatchSession); the outcome reaches the match callback once per
// createMatch (true when the match starts, false when the search is
// cancelled, fails or times out), and each text the other player sends
// reaches the data callback (nil when it is not UTF-8), all through the
// main-thread queue under luaStateLock: at most kMaxMessagesPerFrame texts
// and kDeliveryBudget of callbacks a frame, the rest in order in the frames
// after (a flooding peer costs the game a share of each frame, and the
// session's byte bound holds the peer back). A lost or broken connection is only
// logged ("failed with error: ..."); later sends log "error=...".
//
// Collecting the object ends its searches, closes its connections (joining
// their threads) and takes its matchmaker screens down; completions still
// queued for it find it gone and do nothing.
//
// Settings: TAVO_MATCH_ADDRESS (host:port, default 127.0.0.1:47800) and
// TAVO_MATCH_TIMEOUT (seconds of searching; unset: no limit), read at each
// createMatch.
class tavoGKMatch {
 public:
  static const char className[];
  static const ScriptBinding<tavoGKMatch>::MemberEntry methods[];
  static constexpr const char* kDefaultAddress = "127.0.0.1:47800";
  static constexpr std::size_t kMaxMessagesPerFrame = 1000;
  static constexpr std::chrono::microseconds kDeliveryBudget{2000};

  explicit tavoGKMatch(lua_State* L);
  ~tavoGKMatch();

  int createMatch(lua_State* L);
  int sendData(lua_State* L);
  int setDataCallback(lua_State* L);

  // One createMatch: its search and connection, its screen, and whether its
  // match has started (the start test passes once).
  struct Delegate {
    std::shared_ptr<MatchSession> session;
    std::shared_ptr<MatchmakerScreen> screen;
    bool matchStarted = false;
  };

 private:
  // On the main thread, from queued completions.
  void found(const std::shared_ptr<Delegate>& d);
  void searchEnded(const std::shared_ptr<Delegate>& d);
  void callMatch(bool started);
  // Queues the delivery of the delegate's waiting messages for the next frame.
  static void postDelivery(std::shared_ptr<tavoGKMatch*> link, std::weak_ptr<Delegate> weak);

  ScriptCallback matchRef;
  ScriptCallback dataRef;
  std::shared_ptr<Delegate> delegate;         // the latest createMatch's
  std::shared_ptr<MatchSession> match;        // the started match
  std::vector<std::shared_ptr<Delegate>> delegates;  // every search or match still going
  std::shared_ptr<tavoGKMatch*> link;
};
