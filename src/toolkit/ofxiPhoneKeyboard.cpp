/*
 * Implements single-line text fields that the app draws on screen and feeds with SDL events. All
 * live fields sit in one file-level list in creation order, and at most one of them is focused.
 * Focusing a field turns text input on for it through ofWantTextInput and places the input
 * rectangle. handleFieldEvent is the entry point for events: a press focuses the topmost visible
 * field under it or blurs the focused one, key and text events go to the focused field, and key
 * releases go to the field that saw the press. Setters call changed(), and draw repaints the
 * texture when dirty_ is set or the visible clip has moved.
 */
#include "toolkit/ofxiPhoneKeyboard.h"

#include <SDL2/SDL.h>

#include <algorithm>

#include "toolkit/ofAppRunner.h"
#include "toolkit/ofClipboard.h"
#include "toolkit/ofLog.h"
#include "toolkit/ofScreenTexture.h"
#include "toolkit/ofTextInput.h"

namespace {
// Creation order is drawing order, and hit tests walk the list backwards so that the newest field
// wins.
std::vector<ofxiPhoneKeyboard*> liveFields;
ofxiPhoneKeyboard* focused = nullptr;
// The touch that went down in a field (-1 none; 0 the mouse, others fingers + 1).
int64_t fieldTouch = -1;
void (*presentFields)() = nullptr;

// Fingers map to fingerId + 1 so that 0 stays free for the mouse; for example, finger 0 becomes 1.
int64_t touchIdOf(const SDL_Event& e) {
  return (e.type == SDL_FINGERDOWN || e.type == SDL_FINGERMOTION || e.type == SDL_FINGERUP) ? e.tfinger.fingerId + 1
                                                                                             : 0;
}
}  // namespace

ofxiPhoneKeyboard::ofxiPhoneKeyboard(int x, int y, int w, int h) : x_(x), y_(y), w_(w), h_(h) {
  liveFields.push_back(this);
  // The presenter, when one is set, is called each time a field is created.
  if (presentFields) presentFields();
}

ofxiPhoneKeyboard::~ofxiPhoneKeyboard() {
  // Blurring first gives up text input before the field leaves the list, so focused never points
  // at a destroyed field.
  if (focused == this) blur();
  liveFields.erase(std::remove(liveFields.begin(), liveFields.end(), this), liveFields.end());
}

void ofxiPhoneKeyboard::setPresenter(void (*present)()) { presentFields = present; }

const std::vector<ofxiPhoneKeyboard*>& ofxiPhoneKeyboard::fields() { return liveFields; }
ofxiPhoneKeyboard* ofxiPhoneKeyboard::focusedField() { return focused; }

void ofxiPhoneKeyboard::setVisible(bool visible) {
  // changed() runs only when visibility actually flips.
  if (visible_ != visible) changed();
  visible_ = visible;
}

void ofxiPhoneKeyboard::setPosition(int x, int y) {
  x_ = x;
  y_ = y;
  changed();
  // While the field is focused, the text input rectangle follows it to its new place.
  if (focused == this) ofSetTextInputRect(x_, y_, w_, h_);
}

void ofxiPhoneKeyboard::setSize(int w, int h) {
  w_ = w;
  h_ = h;
  changed();
  if (focused == this) ofSetTextInputRect(x_, y_, w_, h_);
}

void ofxiPhoneKeyboard::setBgColor(int r, int g, int b, int a) {
  look_.background[0] = r;
  look_.background[1] = g;
  look_.background[2] = b;
  look_.background[3] = a;
  changed();
}

void ofxiPhoneKeyboard::setFontColor(int r, int g, int b, int a) {
  look_.text[0] = r;
  look_.text[1] = g;
  look_.text[2] = b;
  look_.text[3] = a;
  changed();
}

void ofxiPhoneKeyboard::setFontSize(int size) {
  look_.fontSize = size;
  changed();
}

void ofxiPhoneKeyboard::setText(const std::string& text) {
  edit_.setText(text);
  changed();
}

std::string ofxiPhoneKeyboard::getText() const { return edit_.text(); }

void ofxiPhoneKeyboard::openKeyboard() { focus(); }

bool ofxiPhoneKeyboard::isKeyboardShowing() const { return focused == this; }

void ofxiPhoneKeyboard::closeKeyboard() {
  if (focused == this) blur();
}

void ofxiPhoneKeyboard::focus() {
  // Focusing the focused field again does nothing, so its keysDown_ and composition are kept.
  if (focused == this) return;
  if (focused) focused->blur();
  focused = this;
  keysDown_.clear();
  ofWantTextInput(this, true);
  ofSetTextInputRect(x_, y_, w_, h_);
  changed();
}

void ofxiPhoneKeyboard::blur() {
  if (focused != this) return;
  focused = nullptr;
  // Any text still being composed is discarded, not inserted.
  edit_.clearComposition();
  ofWantTextInput(this, false);
  changed();
}

bool ofxiPhoneKeyboard::contains(float x, float y) const {
  return x >= float(x_) && y >= float(y_) && x < float(x_) + float(w_) && y < float(y_) + float(h_);
}

void ofxiPhoneKeyboard::draw() {
  if (!visible_) return;
  // Only the part of the field on the window is painted.
  const int cx = std::max(x_, 0), cy = std::max(y_, 0);
  // int64_t keeps x_ + w_ from overflowing int.
  const int cw = std::min(int64_t(x_) + w_, int64_t(ofGetWidth())) - cx;
  const int ch = std::min(int64_t(y_) + h_, int64_t(ofGetHeight())) - cy;
  if (cw <= 0 || ch <= 0) return;
  const int clip[4] = {cx, cy, cw, ch};
  // A change in the visible part forces a repaint even when nothing else changed.
  if (!std::equal(clip, clip + 4, drawnClip_)) dirty_ = true;
  if (dirty_) {
    painter_.paint(w_, h_, cx - x_, cy - y_, cw, ch, look_, edit_.codePoints(), edit_.caret(), edit_.composition(),
                   edit_.compositionCursor(), focused == this, pixels_);
    // The texture is reallocated only when the clipped size differs from its current size.
    if (!texture_.isAllocated() || int(texture_.getWidth()) != cw || int(texture_.getHeight()) != ch)
      texture_.allocate(cw, ch, GL_RGBA);
    texture_.loadData(pixels_.data(), cw, ch, GL_RGBA);
    // Leaves texture unit 2D unbound so that later GL drawing does not use this texture.
    glBindTexture(GL_TEXTURE_2D, 0);
    std::copy(clip, clip + 4, drawnClip_);
    dirty_ = false;
  }
  ofDrawScreenTexture(texture_, float(cx), float(cy), float(cw), float(ch));
}

bool ofxiPhoneKeyboard::handleKeyEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_TEXTINPUT:
      edit_.clearComposition();
      edit_.insert(e.text.text);
      changed();
      return true;
    case SDL_TEXTEDITING:
      edit_.setComposition(e.edit.text, e.edit.start);
      changed();
      return true;
    case SDL_KEYUP:
      // A release only updates keysDown_, which routes later releases.
      keysDown_.erase(e.key.keysym.sym);
      return true;
    case SDL_KEYDOWN:
      break;
    default:
      return false;
  }
  const SDL_Keycode sym = e.key.keysym.sym;
  // The key is recorded so that its release is routed back to this field, even after a Return
  // blurs it.
  keysDown_.insert(sym);
  const bool ctrl = (e.key.keysym.mod & KMOD_CTRL) != 0;
  switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      // Return or Enter ends editing unless a composition is in progress.
      if (!edit_.composing()) blur();
      break;
    case SDLK_BACKSPACE: edit_.backspace(); break;
    case SDLK_DELETE: edit_.deleteForward(); break;
    case SDLK_LEFT: edit_.left(); break;
    case SDLK_RIGHT: edit_.right(); break;
    case SDLK_HOME: edit_.home(); break;
    case SDLK_END: edit_.end(); break;
    case SDLK_v:
      if (ctrl && !edit_.composing()) paste();
      break;
    default:
      break;  // printable keys arrive as text
  }
  // Every key press, even one with no effect, calls changed().
  changed();
  return true;
}

void ofxiPhoneKeyboard::paste() {
  // One byte past the bound tells a line that is longer.
  std::string clip, why;
  // The clipboard request is capped at one byte over kMaxPasteBytes.
  if (!ofGetClipboardText(TextLineEdit::kMaxPasteBytes + 1, clip, why)) {
    ofLogError("paste: the clipboard's text could not be read: " + why);
    return;
  }
  // Error level: the one the script host lets through.
  if (edit_.paste(clip))
    ofLogError("paste: the line is longer than " + std::to_string(TextLineEdit::kMaxPasteBytes) +
                 " bytes: its start up to there was pasted");
}

void ofxiPhoneKeyboard::drawFields() {
  // The list is copied, so fields created or destroyed during drawing do not disturb the loop.
  for (ofxiPhoneKeyboard* f : std::vector(liveFields)) f->draw();
}

bool ofxiPhoneKeyboard::handleFieldEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_FINGERDOWN: {
      // Only left clicks of a real mouse count; mouse events that carry SDL_TOUCH_MOUSEID come
      // from touches, which arrive as finger events too.
      if (e.type == SDL_MOUSEBUTTONDOWN && (e.button.button != SDL_BUTTON_LEFT || e.button.which == SDL_TOUCH_MOUSEID))
        return false;
      // Finger coordinates are normalised from 0 to 1, so x = 0.5 in an 800-wide window becomes
      // 400.
      const float x = e.type == SDL_FINGERDOWN ? e.tfinger.x * float(ofGetWidth()) : float(e.button.x);
      const float y = e.type == SDL_FINGERDOWN ? e.tfinger.y * float(ofGetHeight()) : float(e.button.y);
      // The field drawn last is on top.
      for (auto it = liveFields.rbegin(); it != liveFields.rend(); ++it) {
        if ((*it)->visible_ && (*it)->contains(x, y)) {
          (*it)->focus();
          // Remembers which pointer pressed, so that its motion and release are consumed as well.
          fieldTouch = touchIdOf(e);
          return true;
        }
      }
      // A press outside every field blurs the focused one and returns false, so the app still
      // receives it.
      if (focused) focused->blur();
      return false;
    }
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONUP:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      // Events from any other pointer, or when no press began in a field, pass through to the app.
      if (fieldTouch < 0 || touchIdOf(e) != fieldTouch) return false;
      if (e.type == SDL_MOUSEMOTION && e.motion.which == SDL_TOUCH_MOUSEID) return false;
      // A release of another button is swallowed but keeps the field's touch.
      if (e.type == SDL_MOUSEBUTTONUP && e.button.button != SDL_BUTTON_LEFT) return true;
      // The touch ends on a left-button release or a finger lift.
      if (e.type == SDL_MOUSEBUTTONUP || e.type == SDL_FINGERUP) fieldTouch = -1;
      return true;
    }
    case SDL_KEYDOWN:
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
      // Key and text events are consumed only while a field is focused.
      return focused && focused->handleKeyEvent(e);
    case SDL_KEYUP:
      // A release belongs to the field that had the press, also once editing ended (Return).
      for (ofxiPhoneKeyboard* f : liveFields)
        if (f->keysDown_.count(e.key.keysym.sym)) return f->handleKeyEvent(e);
      return false;
    default:
      return false;
  }
}
