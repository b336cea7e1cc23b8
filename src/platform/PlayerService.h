#pragma once
// The local player's service: sign-in, achievement reports and the list of
// stored achievements, worked on one service thread against the player store
// in the documents folder. Requests are made on the main thread (settings are
// read there, at the request); each request's done runs on the service
// thread, once, with its outcome, and normally posts it to the main thread.
//
// Settings:
//   TAVO_PLAYER_SIGNIN  "off" makes every sign-in fail
//   TAVO_PLAYER_ALIAS   the alias of this run (else the stored one); one over
//                       matchwire::kMaxAliasBytes is refused with a log line
//
// The local player of this run (who getId, getAlias... report) is kept here
// too, on the main thread: there is none until a sign-in completion has been
// delivered there (setLocalPlayer).
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/PlayerStore.h"
#include "platform/ServiceThread.h"

struct SignInOutcome {
  bool ok = false;
  PlayerProfile profile;
  std::string error;
};

struct ReportOutcome {
  bool ok = false;
  bool completed = false;  // the first report to reach 100
  std::string error;
};

struct AchievementsOutcome {
  bool ok = false;
  std::vector<AchievementRecord> list;
  std::string error;
};

class PlayerService {
 public:
  static PlayerService& instance();

  void signIn(std::function<void(SignInOutcome)> done);
  // Fails without a successful sign-in in this run (in request order), for a
  // NaN percent and when the store fails.
  void reportAchievement(const std::string& identifier, double percent, std::function<void(ReportOutcome)> done);
  void loadAchievements(std::function<void(AchievementsOutcome)> done);

  // Main thread.
  std::optional<PlayerProfile> localPlayer() const;
  void setLocalPlayer(const PlayerProfile& profile);

  // At the end of the program: up to `limit` for the requests handed over to
  // finish (a sign-in writes the store); true when they have.
  bool finish(std::chrono::milliseconds limit) { return thread_.finish(limit); }

  // Tests: returns once every request handed over before has run its done.
  void flushForTesting();
  // Tests: no player, here and for the requests that follow; flushed.
  void resetForTesting();

 private:
  PlayerService() = default;

  mutable std::mutex mutex_;
  std::optional<PlayerProfile> local_;
  bool signedIn_ = false;  // service thread: a sign-in succeeded in this run
  ServiceThread thread_;
};

// The player store's file in the documents folder.
std::string playerStorePath();
