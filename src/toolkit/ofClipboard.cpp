#include "toolkit/ofClipboard.h"

#include <SDL2/SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

double secondsNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The next event on our window that matches, or false once `until` has passed.
template <typename Match>
bool nextEvent(Display* d, XEvent& ev, double until, Match match) {
  for (;;) {
    while (XPending(d) > 0) {
      XNextEvent(d, &ev);
      if (match(ev)) return true;
    }
    const double left = until - secondsNow();
    if (left <= 0) return false;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, int(std::ceil(left * 1000.0)));
  }
}

// The whole property, deleted once read (which asks an INCR owner for its
// next piece). Bytes past maxBytes in total are dropped.
bool takeProperty(Display* d, Window w, Atom prop, Atom& type, std::size_t maxBytes, std::string& text,
                  std::size_t& got) {
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, prop, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format, &items, &after,
                         &data) != Success)
    return false;
  got = std::size_t(items) * std::size_t(format / 8);
  if (data && text.size() < maxBytes) text.append(reinterpret_cast<char*>(data), std::min(got, maxBytes - text.size()));
  if (data) XFree(data);
  return true;
}

}  // namespace

bool ofGetX11ClipboardText(const char* display, std::size_t maxBytes, std::string& text, std::string& why) {
  text.clear();
  Display* d = XOpenDisplay(display);
  if (!d) {
    why = std::string("no X display ") + (display ? display : "");
    return false;
  }
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const Atom incr = XInternAtom(d, "INCR", False);
  const Atom prop = XInternAtom(d, "TAVO_PASTE", False);
  if (XGetSelectionOwner(d, clipboard) == None) {  // nothing copied
    XCloseDisplay(d);
    return true;
  }
  // A window of our own to receive the text, watched for its pieces.
  XSetWindowAttributes attrs{};
  attrs.event_mask = PropertyChangeMask;
  const Window w =
      XCreateWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask, &attrs);
  const double until = secondsNow() + kClipboardWaitSeconds;
  bool ok = false;
  XConvertSelection(d, clipboard, utf8, prop, w, CurrentTime);
  XFlush(d);
  XEvent ev;
  Atom type = None;
  std::size_t got = 0;
  if (!nextEvent(d, ev, until, [&](const XEvent& e) { return e.type == SelectionNotify && e.xselection.requestor == w; })) {
    why = "the clipboard's owner did not answer";
  } else if (ev.xselection.property == None) {
    ok = true;  // no text to be had: nothing to paste
  } else if (!takeProperty(d, w, prop, type, maxBytes, text, got)) {
    why = "the clipboard's text could not be read";
  } else if (type != incr) {
    ok = true;  // all of it at once
  } else {
    // INCR: the property held only a size. Its deletion asks for the first
    // piece and each piece's deletion for the next; an empty one ends it.
    text.clear();
    XFlush(d);
    for (;;) {
      if (!nextEvent(d, ev, until, [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == w && e.xproperty.atom == prop &&
                   e.xproperty.state == PropertyNewValue;
          })) {
        why = "the clipboard's owner stopped sending its text";
        break;
      }
      if (!takeProperty(d, w, prop, type, maxBytes, text, got)) {
        why = "the clipboard's text could not be read";
        break;
      }
      XFlush(d);
      if (got == 0) {
        ok = true;
        break;
      }
    }
  }
  XDestroyWindow(d, w);
  XCloseDisplay(d);
  if (!ok) text.clear();
  return ok;
}

bool ofGetClipboardText(std::size_t maxBytes, std::string& text, std::string& why) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "x11") == 0) return ofGetX11ClipboardText(nullptr, maxBytes, text, why);
  text.clear();
  if (!SDL_HasClipboardText()) return true;
  char* clip = SDL_GetClipboardText();
  if (!clip) {
    why = SDL_GetError();
    return false;
  }
  text.assign(clip, strnlen(clip, maxBytes));
  SDL_free(clip);
  return true;
}
