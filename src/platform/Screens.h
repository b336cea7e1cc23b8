#pragma once
// The platform layer's screens: system UI (the achievements list, the
// matchmaker, banners; the help view and the text field use it too) drawn
// over everything else. The run loop draws the layer last, above the
// script's immediate drawing, headless too. While a modal screen is
// up, the top one takes every touch and key; they never reach the game.
//
// Main thread only: screens are presented, dismissed, drawn and given input
// on the thread that runs the frames (script methods and completion tasks
// run there).
//
//   class Notice : public PlatformScreen {
//     void draw(ScreenPainter& p) override { p.panel(...); p.text("Hello", ...); }
//     void keyPressed(int key) override { if (key == 27) screens::dismiss(this); }
//   };
//   screens::present(std::make_shared<Notice>());
//
// A screen whose owner can go away (a collected script object) checks for it
// in finished(), asked before every frame, rather than being dismissed from
// the owner's destructor, which may run on another thread.
#include <SDL2/SDL_events.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "toolkit/ofColor.h"
#include "toolkit/ofEvents.h"

struct ScreenRect {
  float x = 0, y = 0, w = 0, h = 0;
  bool contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// Drawing for screens, in window pixels (origin top left, y down).
class ScreenPainter {
 public:
  void fill(const ScreenRect& r, ofColor c);
  // A rounded-looking panel: a border of one pixel around a fill.
  void panel(const ScreenRect& r, ofColor fillColor, ofColor border);
  // Text with its baseline at y (DejaVu Sans; UTF-8, characters the font set
  // lacks show as "?"). Nothing is drawn when no font could be loaded.
  void text(std::string_view utf8, float x, float y, int size, ofColor c);
  float textWidth(std::string_view utf8, int size);
  // A button: the fill and its label centred.
  void button(const ScreenRect& r, std::string_view label, ofColor fillColor, ofColor labelColor);
};

class PlatformScreen {
 public:
  virtual ~PlatformScreen() = default;
  virtual void draw(ScreenPainter& painter) = 0;
  // Modal screens take input; a banner does not.
  virtual bool modal() const { return true; }
  // Input for the top modal screen, in window pixels and the toolkit's key codes.
  virtual void touch(ofTouchEventArgs::Type type, float x, float y, int id) {}
  virtual void keyPressed(int key) {}
  virtual void keyReleased(int key) {}
  // The window's own event, before it becomes a touch or a key, for screens
  // that need more than those (the wheel, typed text, the input method) or
  // take input without being modal (a text field: touches inside it, keys
  // while it has the focus). True takes it. The top modal screen is asked
  // alone; with none up, every screen, top first.
  virtual bool windowEvent(const SDL_Event& e) { return false; }
  // True takes the screen down before the frame is drawn. nowMs: a steady clock.
  virtual bool finished(uint64_t nowMs) { return false; }
};

namespace screens {

constexpr int kKeyEscape = 27;
constexpr int kKeyReturn = 13;

// On top of the screens already up. Presenting one that is up does nothing.
void present(std::shared_ptr<PlatformScreen> screen);
// Takes it down (also from inside its own input or draw); unknown: nothing.
void dismiss(const PlatformScreen* screen);
bool isUp(const PlatformScreen* screen);
bool modalUp();
std::size_t count();

// The run loop: input first offered to the layer, which takes it while a
// modal screen is up; then, once the frame's picture and immediate drawing
// are on the window, the layer is drawn (nothing at all when no screen is
// up). A key's
// release goes where its press went: a key whose press a screen took keeps
// its release from the game, also once that screen has gone, and a key the
// game had keeps its release from a screen that came up meanwhile.
bool takeTouch(ofTouchEventArgs::Type type, float x, float y, int id);
bool takeKey(int key, bool pressed);
// Asked first, with the window's event (see PlatformScreen::windowEvent).
bool takeWindowEvent(const SDL_Event& e);
void drawAll();
// Takes down the screens that say they are finished (drawAll does this first).
void dropFinished();

// The steady clock screens time themselves by, in milliseconds.
uint64_t nowMs();

// Tests: every screen down, the fonts released.
void clearForTesting();

}  // namespace screens
