#include "services/tavoVideoPlayer.h"

#include "platform/SystemLog.h"

void tavoVideoPlayerNotifier::movieFinishedCallback(const NSNotification&) {
  movieCompletionHandler(*bvp);  // the callback may end the record, and this notifier with it
  NSLog("movie complete");
}

void tavoVideoPlayer::observe(NSNotificationCenter& centre) {
  registration.reset();
  notifier = std::make_unique<tavoVideoPlayerNotifier>(this);
  tavoVideoPlayerNotifier* n = notifier.get();
  registration = centre.addObserver(MPMoviePlayerPlaybackDidFinishNotification, player,
                                    [n](const NSNotification& note) { n->movieFinishedCallback(note); });
}

void movieCompletionHandler(tavoVideoPlayer& record) {
  if (record.player) {
    record.player->pause();
    record.player->setInitialPlaybackTime(-1.0);
    record.player->stop();
  }
  // A copy: the callback may end the record.
  const ScriptCallback callback = record.callback;
  if (callback.hasCallback) callback.call({}, "video completion callback error", /*lock=*/false);
}
