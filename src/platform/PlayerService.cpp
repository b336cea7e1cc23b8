/*
 * Runs the player service's requests on its service thread. Each request reads its settings and
 * the store path on the calling thread, then queues a closure that opens a PlayerStore for that
 * request alone and calls done with the filled outcome. signedIn_ is touched only inside those
 * closures, while local_ is guarded by mutex_.
 */
#include "platform/PlayerService.h"

#include <strings.h>

#include <chrono>
#include <future>

#include "platform/Documents.h"
#include "platform/MatchWire.h"
#include "platform/Settings.h"
#include "platform/SystemLog.h"

namespace {
double secondsNow() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}
}  // namespace

std::string playerStorePath() { return documentsDirectory() + "/player.sqlite"; }

PlayerService& PlayerService::instance() {
  static auto* service = new PlayerService();  // never destroyed: its thread may outlive main
  return *service;
}

void PlayerService::signIn(std::function<void(SignInOutcome)> done) {
  // Compared without regard to case, so "OFF" also turns sign-in off; any other text leaves it on.
  const bool off = strcasecmp(settingValue("TAVO_PLAYER_SIGNIN").c_str(), "off") == 0;
  std::string alias = settingValue("TAVO_PLAYER_ALIAS");
  // One bound for the alias everywhere: one a match's hello could not carry is refused here.
  if (alias.size() > matchwire::kMaxAliasBytes) {
    NSLog("TAVO_PLAYER_ALIAS is %zu bytes, over the %zu an alias may have: the stored alias is used", alias.size(),
          matchwire::kMaxAliasBytes);
    // Once cleared, the setting falls back to the stored alias, since PlayerStore::signIn only
    // overrides the alias with a non-empty one.
    alias.clear();
  }
  std::string path = playerStorePath();
  thread_.run([this, off, alias = std::move(alias), path = std::move(path), done = std::move(done)] {
    SignInOutcome outcome;
    if (off) {
      outcome.error = "sign-in is turned off (TAVO_PLAYER_SIGNIN=off)";
    } else {
      outcome.ok = PlayerStore(path).signIn(alias, secondsNow(), outcome.profile, outcome.error);
      if (outcome.ok) signedIn_ = true;
    }
    done(std::move(outcome));
  });
}

void PlayerService::reportAchievement(const std::string& identifier, double percent,
                                      std::function<void(ReportOutcome)> done) {
  std::string path = playerStorePath();
  thread_.run([this, identifier, percent, path = std::move(path), done = std::move(done)] {
    ReportOutcome outcome;
    // Read when the report runs on the service thread, so a sign-in queued before it counts even
    // if its done has not yet reached the main thread.
    if (!signedIn_)
      outcome.error = "the local player is not signed in";
    else
      outcome.ok = PlayerStore(path).reportAchievement(identifier, percent, secondsNow(), outcome.completed,
                                                       outcome.error);
    done(std::move(outcome));
  });
}

void PlayerService::loadAchievements(std::function<void(AchievementsOutcome)> done) {
  std::string path = playerStorePath();
  thread_.run([path = std::move(path), done = std::move(done)] {
    AchievementsOutcome outcome;
    outcome.ok = PlayerStore(path).achievements(outcome.list, outcome.error);
    done(std::move(outcome));
  });
}

std::optional<PlayerProfile> PlayerService::localPlayer() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return local_;
}

void PlayerService::setLocalPlayer(const PlayerProfile& profile) {
  std::lock_guard<std::mutex> lock(mutex_);
  local_ = profile;
}

void PlayerService::resetForTesting() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    local_.reset();
  }
  // The flag belongs to the service thread, so a queued closure clears it; the flush then waits
  // until that closure has run.
  thread_.run([this] { signedIn_ = false; });
  flushForTesting();
}

void PlayerService::flushForTesting() {
  std::promise<void> done;
  // done lives in this frame and is captured by reference; the wait below keeps it alive until
  // set_value has run.
  thread_.run([&done] { done.set_value(); });
  done.get_future().wait();
}
