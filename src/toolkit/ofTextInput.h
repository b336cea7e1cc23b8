#pragma once
// SDL's text input (typed characters and the input method) is on only while
// something takes text: a focused text field, a shown web page. SDL turns it
// on when video starts; the window turns it off there, so keys alone reach
// the game otherwise.
#include <SDL2/SDL_rect.h>

// owner wants text input (on) or no longer (off); input runs while anyone does.
void ofWantTextInput(const void* owner, bool on);
bool ofTextInputWanted();
// Where the input method's window goes: the field being typed into.
void ofSetTextInputRect(int x, int y, int w, int h);
