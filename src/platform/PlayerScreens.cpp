/*
 * Draws the modal screens for achievements, matchmaking and banners through a ScreenPainter and
 * reacts to their touches and keys. Each screen places its buttons relative to a panel centred in
 * the current window, so hit tests and drawing share the same rectangles. AchievementsScreen shows
 * an error, loading, empty or listed state. MatchmakerScreen forwards cancellation to a session it
 * holds weakly. Banners queue lines and show one at a time, each for kShowMs, with showBanner
 * reusing the banner already on screen.
 */
#include "platform/PlayerScreens.h"

#include <algorithm>
#include <cstdio>

#include "platform/MatchSession.h"
#include "toolkit/ofAppRunner.h"

namespace {
// Colours are RGBA: kDim's alpha of 150 darkens the game behind a panel without hiding it.
const ofColor kDim(0, 0, 0, 150);
const ofColor kPanel(34, 38, 46, 245);
const ofColor kBorder(90, 98, 112, 255);
const ofColor kTitle(240, 242, 246, 255);
const ofColor kText(210, 214, 222, 255);
const ofColor kQuiet(150, 156, 168, 255);
const ofColor kButton(54, 110, 200, 255);
const ofColor kBarBack(70, 76, 88, 255);
const ofColor kBar(70, 180, 110, 255);

ScreenRect centred(float w, float h) {
  // In a 1280×720 window, a 640×520 panel lands at x = 320, y = 100.
  return {(float(ofGetWidth()) - w) / 2, (float(ofGetHeight()) - h) / 2, w, h};
}

void dimWindow(ScreenPainter& p) { p.fill({0, 0, float(ofGetWidth()), float(ofGetHeight())}, kDim); }
}  // namespace

// Achievements.

ScreenRect AchievementsScreen::panelRect() const { return centred(640, 520); }

ScreenRect AchievementsScreen::doneButton() const {
  const ScreenRect p = panelRect();
  return {p.x + p.w - 110, p.y + 16, 94, 40};
}

void AchievementsScreen::setList(std::vector<AchievementRecord> list) { list_ = std::move(list); }
void AchievementsScreen::setError(const std::string& why) {
  error_ = why;
  // Clearing the list makes the screen show the error and not stale entries.
  list_.reset();
}

void AchievementsScreen::draw(ScreenPainter& p) {
  dimWindow(p);
  const ScreenRect panel = panelRect();
  p.panel(panel, kPanel, kBorder);
  p.text("Achievements", panel.x + 24, panel.y + 46, 24, kTitle);
  p.button(doneButton(), "Done", kButton, kTitle);

  const float left = panel.x + 24, top = panel.y + 90, rowH = 52;
  if (!error_.empty()) {
    p.text("The achievements could not be loaded.", left, top + 24, 16, kText);
    p.text(error_, left, top + 52, 14, kQuiet);
    return;
  }
  if (!list_) {
    p.text("Loading...", left, top + 24, 16, kQuiet);
    return;
  }
  if (list_->empty()) {
    p.text("No achievements yet.", left, top + 24, 16, kQuiet);
    return;
  }
  // With the 520-pixel panel: (520 − 20 − 90) / 52 = 7.88, so 7 rows fit.
  const std::size_t fits = std::size_t((panel.y + panel.h - 20 - top) / rowH);
  // When the list overflows, one row less is drawn so the "and N more" line fits; 10 entries show
  // 6 plus "and 4 more".
  const std::size_t shown = list_->size() > fits ? fits - 1 : list_->size();
  for (std::size_t i = 0; i < shown; ++i) {
    const AchievementRecord& a = (*list_)[i];
    const float y = top + float(i) * rowH;
    p.text(a.identifier, left, y + 18, 16, kText);
    const double pct = std::clamp(a.percent, 0.0, 100.0);
    const ScreenRect back{left, y + 28, panel.w - 48 - 80, 12};
    p.fill(back, kBarBack);
    // The bar leaves 80 pixels for the percent label; at 45 % a 512-pixel bar fills 230.4 pixels.
    p.fill({back.x, back.y, float(back.w * pct / 100.0), back.h}, kBar);
    char label[32];
    std::snprintf(label, sizeof label, "%.0f%%", pct);
    p.text(label, back.x + back.w + 16, y + 40, 16, kText);
  }
  if (shown < list_->size()) {
    const std::string more = "and " + std::to_string(list_->size() - shown) + " more";
    p.text(more, left, top + float(shown) * rowH + 24, 14, kQuiet);
  }
}

void AchievementsScreen::touch(ofTouchEventArgs::Type type, float x, float y, int) {
  if (type == ofTouchEventArgs::up && doneButton().contains(x, y)) close();
}

void AchievementsScreen::keyPressed(int key) {
  if (key == screens::kKeyEscape || key == screens::kKeyReturn) close();
}

void AchievementsScreen::close() {
  if (closed_) return;
  closed_ = true;
  // onDone_ is moved out before dismiss, because dismiss may destroy the screen. closed_ stops a
  // second Escape or tap from dismissing twice.
  auto done = std::move(onDone_);
  screens::dismiss(this);  // may destroy this screen: nothing of it is used after
  if (done) done();
}

// Matchmaker.

ScreenRect MatchmakerScreen::panelRect() const { return centred(520, 250); }

ScreenRect MatchmakerScreen::cancelButton() const {
  const ScreenRect p = panelRect();
  return {p.x + (p.w - 140) / 2, p.y + p.h - 64, 140, 44};
}

void MatchmakerScreen::draw(ScreenPainter& p) {
  dimWindow(p);
  const ScreenRect panel = panelRect();
  p.panel(panel, kPanel, kBorder);
  p.text("Two-player match", panel.x + 24, panel.y + 46, 24, kTitle);
  p.text(cancelling_ ? "Cancelling..." : "Looking for another player...", panel.x + 24, panel.y + 90, 16, kText);
  p.text("at " + address_, panel.x + 24, panel.y + 120, 14, kQuiet);
  p.button(cancelButton(), "Cancel", kButton, kTitle);
}

void MatchmakerScreen::touch(ofTouchEventArgs::Type type, float x, float y, int) {
  if (type == ofTouchEventArgs::up && cancelButton().contains(x, y)) cancel();
}

void MatchmakerScreen::keyPressed(int key) {
  if (key == screens::kKeyEscape) cancel();
}

void MatchmakerScreen::cancel() {
  cancelling_ = true;
  // If the session is already gone, only the label changes to Cancelling.
  if (auto s = session_.lock()) s->cancel();
}

// Banner.

void BannerScreen::draw(ScreenPainter& p) {
  if (lines_.empty()) return;
  // The clock for a line starts at its first draw, not when it was added, so a line queued while
  // hidden still gets its full time.
  if (!shownAt_) shownAt_ = screens::nowMs();
  const float w = float(ofGetWidth());
  p.fill({0, 0, w, 56}, ofColor(20, 24, 30, 230));
  p.fill({0, 56, w, 2}, kBar);
  p.text(lines_.front(), 24, 36, 20, kTitle);
}

bool BannerScreen::finished(uint64_t nowMs) {
  // When a line has had kShowMs, it is dropped and the next line's clock starts now. shownAt_
  // returns to 0 when the queue empties, meaning nothing is showing.
  while (!lines_.empty() && shownAt_ && nowMs - shownAt_ >= kShowMs) {
    lines_.pop_front();
    shownAt_ = lines_.empty() ? 0 : nowMs;
  }
  return lines_.empty();
}

void showBanner(const std::string& line) {
  static std::weak_ptr<BannerScreen> current;
  auto banner = current.lock();
  // A new banner is made only when none exists or the last one has left the screen; otherwise the
  // line joins the queue of the banner already up.
  if (!banner || !screens::isUp(banner.get())) {
    banner = std::make_shared<BannerScreen>();
    current = banner;
    banner->add(line);
    screens::present(banner);
    return;
  }
  banner->add(line);
}
