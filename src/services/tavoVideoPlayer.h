#pragma once
// The movie completion notice: when a movie ends, its player is paused, its
// start time reset and stopped, and the script's completion callback runs.
// No script class makes a player: the record, the player and the
// registration belong to whoever plays a movie, on the main thread.
#include <memory>

#include "script/ScriptCallback.h"
#include "services/MPMoviePlayerController.h"
#include "services/NSNotificationCenter.h"

struct tavoVideoPlayer;

// Observes one record's player for the end of its movie.
class tavoVideoPlayerNotifier {
 public:
  // init: the record it acts on.
  explicit tavoVideoPlayerNotifier(tavoVideoPlayer* record) : bvp(record) {}
  // The completion handler on bvp, then "movie complete" in the system log.
  void movieFinishedCallback(const NSNotification& notification);

  tavoVideoPlayer* bvp;
};

// The state of a movie being played. The completion callback runs under
// luaStateLock, held by the completion queue that delivers the notification.
struct tavoVideoPlayer {
  tavoVideoPlayer() = default;
  tavoVideoPlayer(const tavoVideoPlayer&) = delete;
  tavoVideoPlayer& operator=(const tavoVideoPlayer&) = delete;

  // Registers the notifier for player's playback-finished notification (set
  // player first: with none it hears every player's). A record goes with its
  // registration (declared last, so dropped first).
  void observe(NSNotificationCenter& centre = NSNotificationCenter::defaultCenter());

  ScriptCallback callback;  // callbackRef, hasCallback and the main state
  MPMoviePlayerController* player = nullptr;
  std::unique_ptr<tavoVideoPlayerNotifier> notifier;
  NSNotificationCenter::Registration registration;
};

// Pause, initial playback time -1, stop; then the callback, when one is set,
// in protected mode ("video completion callback error" and the Lua text at
// error level when it fails). Main thread, luaStateLock held.
void movieCompletionHandler(tavoVideoPlayer& record);
