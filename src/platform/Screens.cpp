/*
 * Keeps the platform layer's stack of screens, routes input to them and draws them over the frame.
 * The stack is ordered bottom to top: present pushes, dismiss erases by pointer, and the top modal
 * screen, found by scanning down from the end, gets touches and keys. HeldKeys records for each
 * held key whether its press went to the layer or the game, so takeKey and takeWindowEvent send
 * the release the same way. drawAll first drops finished screens. It then saves and overrides the
 * GL state for a pixel-space pass, draws every screen bottom to top through one ScreenPainter, and
 * restores the state. Fonts are loaded lazily per size and cached, failed loads included.
 */
#include "platform/Screens.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <vector>

#include "platform/SystemLog.h"
#include "toolkit/TextLinePainter.h"
#include "toolkit/ofAppRunner.h"
#include "toolkit/ofGraphics.h"
#include "toolkit/ofTrueTypeFont.h"
#include "toolkit/ofUtils.h"

namespace {

// A function-local static, so the stack exists on first use; index 0 is the bottom and back() the
// top.
std::vector<std::shared_ptr<PlatformScreen>>& stack() {
  static std::vector<std::shared_ptr<PlatformScreen>> s;
  return s;
}

struct Fonts {
  // A size whose load failed stays in the map with isLoaded() false, so it is not tried again each
  // frame.
  std::map<int, std::unique_ptr<ofTrueTypeFont>> bySize;
  bool missing = false;  // no font file: said once, text left out
};
Fonts& fonts() {
  static Fonts f;
  return f;
}

ofTrueTypeFont* font(int size) {
  Fonts& f = fonts();
  auto it = f.bySize.find(size);
  // A cached entry is handed out only if it loaded; a failed size gives nullptr without another
  // attempt.
  if (it != f.bySize.end()) return it->second->isLoaded() ? it->second.get() : nullptr;
  // Once no font file was found, every size returns nullptr at once, so the log line appears a
  // single time.
  if (f.missing) return nullptr;
  const std::string file = TextLinePainter::defaultFontPath();
  if (file.empty()) {
    f.missing = true;
    NSLog("screens: no DejaVu Sans font (data/fonts or fonts-dejavu-core): text is left out");
    return nullptr;
  }
  auto loaded = std::make_unique<ofTrueTypeFont>();
  loaded->loadFont(file, size, true, true);  // the full set: Latin-1 shows
  ofTrueTypeFont* out = loaded->isLoaded() ? loaded.get() : nullptr;
  // Kept even when loading failed, which the cached-entry check above relies on.
  f.bySize.emplace(size, std::move(loaded));
  return out;
}

// The font's set is bytes 33 to 255 taken as Latin-1: characters beyond it
// become "?", so a name never loses its letters silently.
std::string toFontBytes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = p[i];
    // ASCII passes through, except control characters other than newline, which become spaces (a
    // tab shows as ' ').
    if (c < 0x80) {
      out += (c < 0x20 && c != '\n') ? ' ' : char(c);
      ++i;
      continue;
    }
    // The lead byte gives the sequence length: 0xf0 and up four, 0xe0 three, 0xc0 two; a stray
    // continuation byte (0x80 to 0xbf) counts as 1 and becomes "?".
    std::size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
    // A sequence cut off by the end of the string gives one "?" and decoding goes on with the next
    // byte.
    if (len == 1 || i + len > s.size()) {
      out += '?';
      ++i;
      continue;
    }
    // Masks off the length marker: len 2 gives 0x3f >> 1 = 0x1f. Example "é" = C3 A9: 0xC3 & 0x1f
    // = 0x03, then 0x03 << 6 | 0x29 = 0xE9.
    uint32_t cp = c & (0x3f >> (len - 1));
    bool ok = true;
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xc0) != 0x80) ok = false;
      cp = cp << 6 | (p[i + k] & 0x3f);
    }
    // With a bad continuation byte only the lead byte is consumed, so the bytes after it are
    // examined again on their own.
    if (!ok) {
      out += '?';
      ++i;
      continue;
    }
    // Only U+00A0 to U+00FF fit in one byte: 0xE9 from the example stays byte 0xE9, while U+0080
    // to U+009F and anything above U+00FF become "?".
    out += (cp >= 0xa0 && cp <= 0xff) ? char(cp) : '?';
    i += len;
  }
  return out;
}

// Where each key's press went: to the layer (a screen took it) or to the
// game. Its release goes the same way, whatever is up by then, so neither
// side sees a release without its press. A new press decides afresh.
struct HeldKeys {
  std::set<int> layer, game;
  // The key moves into one set and out of the other, so it is never in both.
  void pressedTo(bool layerTook, int key) {
    (layerTook ? game : layer).erase(key);
    (layerTook ? layer : game).insert(key);
  }
};
HeldKeys& held() {
  static HeldKeys h;
  return h;
}

// Scans from the top down, so a non-modal banner above a modal screen is passed over; the
// shared_ptr keeps the screen alive while the caller uses it.
std::shared_ptr<PlatformScreen> topModal() {
  auto& s = stack();
  for (auto it = s.rbegin(); it != s.rend(); ++it)
    if ((*it)->modal()) return *it;
  return nullptr;
}

}  // namespace

void ScreenPainter::fill(const ScreenRect& r, ofColor c) {
  ofSetColor(c.r, c.g, c.b, c.a);
  ofRect(r.x, r.y, r.w, r.h);
}

void ScreenPainter::panel(const ScreenRect& r, ofColor fillColor, ofColor border) {
  // The border is a rectangle one pixel larger on every side; the fill then covers everything but
  // that one-pixel ring.
  fill({r.x - 1, r.y - 1, r.w + 2, r.h + 2}, border);
  fill(r, fillColor);
}

void ScreenPainter::text(std::string_view utf8, float x, float y, int size, ofColor c) {
  ofTrueTypeFont* f = font(size);
  if (!f) return;
  ofSetColor(c.r, c.g, c.b, c.a);
  f->drawString(toFontBytes(utf8), x, y);
}

float ScreenPainter::textWidth(std::string_view utf8, int size) {
  ofTrueTypeFont* f = font(size);
  return f ? f->stringWidth(toFontBytes(utf8)) : 0.f;
}

void ScreenPainter::button(const ScreenRect& r, std::string_view label, ofColor fillColor, ofColor labelColor) {
  fill(r, fillColor);
  const int size = 16;
  const float w = textWidth(label, size);
  // Centred horizontally by measured width; the baseline goes at the middle plus 0.45 of the size.
  // Example: a 40-pixel-high button at y 100 puts the baseline at 120 + 7.2 = 127.2.
  text(label, r.x + (r.w - w) / 2, r.y + r.h / 2 + size * 0.45f, size, labelColor);
}

namespace screens {

void present(std::shared_ptr<PlatformScreen> screen) {
  // A null screen or one already up is ignored, so a screen is in the stack at most once.
  if (!screen || isUp(screen.get())) return;
  stack().push_back(std::move(screen));
}

void dismiss(const PlatformScreen* screen) {
  auto& s = stack();
  // Erases by pointer identity, so an unknown pointer removes nothing. When called from a screen's
  // own handler, the caller's shared_ptr copy keeps that screen alive until the handler returns.
  s.erase(std::remove_if(s.begin(), s.end(), [&](const auto& p) { return p.get() == screen; }), s.end());
}

bool isUp(const PlatformScreen* screen) {
  const auto& s = stack();
  return std::any_of(s.begin(), s.end(), [&](const auto& p) { return p.get() == screen; });
}

bool modalUp() { return topModal() != nullptr; }
std::size_t count() { return stack().size(); }

bool takeTouch(ofTouchEventArgs::Type type, float x, float y, int id) {
  auto top = topModal();  // kept alive while it handles the touch
  if (!top) return false;
  top->touch(type, x, y, id);
  return true;
}

bool takeKey(int key, bool pressed) {
  HeldKeys& h = held();
  if (!pressed) {
    // A key whose press went to the game keeps going to the game, even if a modal screen has come
    // up since.
    if (h.game.erase(key)) return false;
    const bool layerHad = h.layer.erase(key) > 0;
    auto top = topModal();
    if (top) top->keyReleased(key);
    // A release whose press nobody saw (held before the window had the
    // focus) goes to the top modal screen, or else to the game.
    return top || layerHad;
  }
  auto top = topModal();
  // Recorded before keyPressed runs, so the release is routed to the layer even if the handler
  // dismisses the screen.
  h.pressedTo(top != nullptr, key);
  if (!top) return false;
  top->keyPressed(key);
  return true;
}

namespace {
bool offerWindowEvent(const SDL_Event& e) {
  // With a modal screen up only it is asked; its false ends the offer, so screens beneath never
  // see the event.
  if (auto top = topModal()) return top->windowEvent(e);
  const auto screens = stack();  // a screen may come or go while it takes the event
  for (auto it = screens.rbegin(); it != screens.rend(); ++it)
    if ((*it)->windowEvent(e)) return true;
  return false;
}
}  // namespace

bool takeWindowEvent(const SDL_Event& e) {
  // For a release, the route chosen at press time wins over which screens are up now.
  if (e.type == SDL_KEYUP) {
    const int key = ofKeyFromSDL(e.key.keysym.sym);
    HeldKeys& h = held();
    if (h.game.count(key)) return false;  // takeKey passes it on to the game
    if (h.layer.count(key)) {
      // The layer's, also when the screen that took the press has gone.
      if (!offerWindowEvent(e)) takeKey(key, false);
      // Erased here as well, since takeKey does not run when a screen took the window event, and
      // the key must not stay marked as held.
      h.layer.erase(key);
      return true;
    }
  }
  const bool taken = offerWindowEvent(e);
  // A key-down a screen took as a window event counts as the layer's, so its SDL_KEYUP comes back
  // to the layer instead of reaching the game.
  if (taken && e.type == SDL_KEYDOWN) held().pressedTo(true, ofKeyFromSDL(e.key.keysym.sym));
  return taken;
}

uint64_t nowMs() {
  using namespace std::chrono;
  // A steady clock, so timings are not thrown off by changes to the wall clock.
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void dropFinished() {
  auto& s = stack();
  if (s.empty()) return;
  const uint64_t now = nowMs();
  // Iterates over a copy because dismiss erases from the stack; each screen is asked finished()
  // once per call.
  for (const auto& screen : std::vector(s))
    if (screen->finished(now)) dismiss(screen.get());
}

void drawAll() {
  auto& s = stack();
  // Dropping finished screens first means a screen whose owner has gone is not drawn.
  dropFinished();
  if (s.empty()) return;

  // The toolkit's colour is saved because painters call ofSetColor; it is put back at the end.
  const ofColor styleColor = ofGetStyle().color;
  GLint framebuffer = 0, program = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  // Draws into the window's default framebuffer, whatever target the frame was using.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // The attribute push covers enables, blending, viewport, scissor and the current colour.
  // Matrices are pushed separately; the framebuffer and program are not attribute state, so they
  // were saved by hand above.
  glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_VIEWPORT_BIT | GL_TRANSFORM_BIT |
               GL_SCISSOR_BIT | GL_DEPTH_BUFFER_BIT | GL_CURRENT_BIT);
  glUseProgram(0);
  const int w = ofGetWidth(), h = ofGetHeight();
  glViewport(0, 0, w, h);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // Bottom and top are swapped, so (0,0) is the top left, y points down, and one unit is one
  // window pixel, as ScreenPainter expects.
  glOrtho(0, w, h, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  // Colour is blended by source alpha; destination alpha becomes source alpha plus the rest of the
  // destination alpha.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glActiveTexture(GL_TEXTURE0);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

  ScreenPainter painter;
  // A copy, so a screen may present or dismiss screens while drawing; one presented during the
  // pass is drawn from the next frame.
  for (const auto& screen : std::vector(s)) screen->draw(painter);

  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  // Popped in the reverse order of the pushes, then the hand-saved program and framebuffer are
  // rebound.
  glPopAttrib();
  glUseProgram(GLuint(program));
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
  ofSetColor(styleColor.r, styleColor.g, styleColor.b, styleColor.a);
}

void clearForTesting() {
  stack().clear();
  // Empties both key sets, so no release is routed by presses from an earlier test.
  held() = HeldKeys();
  fonts().bySize.clear();
  // The next font() call looks for the font file again.
  fonts().missing = false;
}

}  // namespace screens
