#pragma once
// The player services' screens on the platform layer: the achievements list,
// the matchmaker and the completion banner.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/PlayerStore.h"
#include "platform/Screens.h"

class MatchSession;

// The stored achievements with a bar and the percent each; "Loading..." until
// the list is given. Escape, Return or Done close it and call onDone once.
class AchievementsScreen : public PlatformScreen {
 public:
  explicit AchievementsScreen(std::function<void()> onDone) : onDone_(std::move(onDone)) {}

  void setList(std::vector<AchievementRecord> list);
  void setError(const std::string& why);

  void draw(ScreenPainter& p) override;
  void touch(ofTouchEventArgs::Type type, float x, float y, int id) override;
  void keyPressed(int key) override;

  ScreenRect doneButton() const;
  ScreenRect panelRect() const;

 private:
  void close();

  std::function<void()> onDone_;
  std::optional<std::vector<AchievementRecord>> list_;
  std::string error_;
  bool closed_ = false;
};

// The search for another player: the address and a Cancel button (Escape
// cancels too). It stays up until the search's outcome takes it down, and
// goes by itself when the session has gone (its script object collected).
class MatchmakerScreen : public PlatformScreen {
 public:
  MatchmakerScreen(std::string address, std::weak_ptr<MatchSession> session)
      : address_(std::move(address)), session_(std::move(session)) {}

  void draw(ScreenPainter& p) override;
  void touch(ofTouchEventArgs::Type type, float x, float y, int id) override;
  void keyPressed(int key) override;
  bool finished(uint64_t) override { return session_.expired(); }

  ScreenRect cancelButton() const;
  ScreenRect panelRect() const;
  bool cancelling() const { return cancelling_; }

 private:
  void cancel();

  std::string address_;
  std::weak_ptr<MatchSession> session_;
  bool cancelling_ = false;
};

// One line over the top of the frame for 3 s; lines shown meanwhile wait
// their turn. Takes no input.
class BannerScreen : public PlatformScreen {
 public:
  static constexpr uint64_t kShowMs = 3000;

  void add(std::string line) { lines_.push_back(std::move(line)); }
  void draw(ScreenPainter& p) override;
  bool modal() const override { return false; }
  bool finished(uint64_t nowMs) override;
  const std::deque<std::string>& lines() const { return lines_; }

 private:
  std::deque<std::string> lines_;
  uint64_t shownAt_ = 0;  // when the front line was first drawn; 0 not yet
};

// Shows the line on the banner (made and presented when none is up).
void showBanner(const std::string& line);
