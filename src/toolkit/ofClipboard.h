#pragma once
// Reading the clipboard's text for a paste.
//
// SDL 2.26 reads an X11 selection with one property read: an owner that
// sends a large text in pieces (the INCR transfer, which xclip uses from
// about 1 MiB on) gives it nothing, and its second try waits 1 s and then
// empties the clipboard. Under the X11 driver the text is therefore fetched
// here, over a connection of our own, pieces and all; other drivers use SDL.
//
// Main thread only; it waits for the clipboard's owner (up to kClipboardWaitSeconds).
#include <cstddef>
#include <string>

// At most maxBytes of the clipboard's text (UTF-8, cut anywhere: the caller
// cuts at a character). True with the text (empty when the clipboard holds no
// text); false with why when it could not be read.
bool ofGetClipboardText(std::size_t maxBytes, std::string& text, std::string& why);

// The X11 fetch itself, from the named display (null: $DISPLAY).
bool ofGetX11ClipboardText(const char* display, std::size_t maxBytes, std::string& text, std::string& why);

// How long a fetch waits for the owner at most, all pieces together.
constexpr double kClipboardWaitSeconds = 3.0;
