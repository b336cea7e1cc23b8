#pragma once
// The toolkit's on-screen text field: one line of text over the game that the
// player types into. A touch inside a visible field, or openKeyboard, gives it
// the focus ("the keyboard"): typed text, the input method's composition and
// the editing keys then go to it, Ctrl+V pastes a line (at most
// TextLineEdit::kMaxPasteBytes of it), and Return ends the editing. One field
// has the focus at a time. The layer that draws the fields above the game and
// hands them touches and keys first (the platform layer's screens) is put up
// by the presenter whenever a field is made.
//
// Main thread only, like everything that touches GL and SDL.
#include <SDL2/SDL_events.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "toolkit/TextLineEdit.h"
#include "toolkit/TextLinePainter.h"
#include "toolkit/ofTexture.h"

class ofxiPhoneKeyboard {
 public:
  ofxiPhoneKeyboard(int x, int y, int w, int h);
  ~ofxiPhoneKeyboard();
  ofxiPhoneKeyboard(const ofxiPhoneKeyboard&) = delete;
  ofxiPhoneKeyboard& operator=(const ofxiPhoneKeyboard&) = delete;

  void setVisible(bool visible);
  void setPosition(int x, int y);
  void setSize(int w, int h);
  // Channels 0 to 255; values outside are kept and clamped when drawn.
  void setBgColor(int r, int g, int b, int a);
  void setFontColor(int r, int g, int b, int a);
  void setFontSize(int size);  // pixels
  void setText(const std::string& text);
  std::string getText() const;  // UTF-8
  std::string getLabelText() const { return getText(); }
  void openKeyboard();
  bool isKeyboardShowing() const;  // this field has the focus
  // Lays the field out for the interface orientation: the desktop's is fixed.
  void updateOrientation() {}

  // Ends the editing: the field loses the focus.
  void closeKeyboard();

  bool isVisible() const { return visible_; }
  int getX() const { return x_; }
  int getY() const { return y_; }
  int getWidth() const { return w_; }
  int getHeight() const { return h_; }
  const TextLineLook& look() const { return look_; }
  bool contains(float x, float y) const;

  // Draws the field in window pixels when visible (repainting it first if it changed).
  void draw();
  // Takes a key, text or composition event while focused; true when taken.
  bool handleKeyEvent(const SDL_Event& e);

  // Called whenever a field is made; set by the application before the first.
  static void setPresenter(void (*present)());

  // The live fields in the order they were made, and the focused one (or null).
  static const std::vector<ofxiPhoneKeyboard*>& fields();
  static ofxiPhoneKeyboard* focusedField();
  // Every visible field, in the order they were made.
  static void drawFields();
  // Offers an SDL event to the fields: a touch down inside a visible field
  // focuses it and that touch (down, moves, up) is theirs; a touch down
  // elsewhere ends the editing and is not; keys and text go to the focused
  // field. Returns whether the event was taken.
  static bool handleFieldEvent(const SDL_Event& e);

 private:
  void focus();
  void blur();
  // Ctrl+V: the clipboard's first line (TextLineEdit::paste), or a line saying why not.
  void paste();
  void changed() { dirty_ = true; }

  int x_, y_, w_, h_;
  bool visible_ = true;
  TextLineLook look_;
  TextLineEdit edit_;
  TextLinePainter painter_;
  ofTexture texture_;
  std::vector<uint8_t> pixels_;
  int drawnClip_[4] = {};  // the window rectangle the texture covers: x, y, w, h
  bool dirty_ = true;
  std::set<SDL_Keycode> keysDown_;  // pressed while focused: their releases are the field's too
};
