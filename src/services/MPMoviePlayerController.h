#pragma once
// The platform's movie player, as far as the movie completion notice drives
// it. Nothing in this system plays movies: whoever does supplies the player
// and, when a movie ends, posts MPMoviePlayerPlaybackDidFinishNotification
// with the player as its object.
class MPMoviePlayerController {
 public:
  virtual ~MPMoviePlayerController() = default;
  virtual void pause() = 0;
  // Where the next playback starts, in seconds; -1 for the default.
  virtual void setInitialPlaybackTime(double seconds) = 0;
  virtual void stop() = 0;
};

inline constexpr char MPMoviePlayerPlaybackDidFinishNotification[] = "MPMoviePlayerPlaybackDidFinishNotification";
