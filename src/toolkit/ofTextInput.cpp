/*
 * Tracks the owners that want SDL text input, each pointer at most once, and starts SDL's text
 * input while any owner wants it and stops it when none do; nothing reaches SDL before video is
 * initialised.
 */
#include "toolkit/ofTextInput.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <vector>

namespace {
std::vector<const void*>& owners() {
  static std::vector<const void*> list;
  return list;
}
}  // namespace

void ofWantTextInput(const void* owner, bool on) {
  auto& list = owners();
  const auto it = std::find(list.begin(), list.end(), owner);
  if (on && it == list.end()) list.push_back(owner);
  if (!on && it != list.end()) list.erase(it);
  // Before video is up, only the owner list changes.
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  if (list.empty())
    SDL_StopTextInput();
  else if (!SDL_IsTextInputActive())
    SDL_StartTextInput();
}

bool ofTextInputWanted() { return !owners().empty(); }

void ofSetTextInputRect(int x, int y, int w, int h) {
  SDL_Rect r{x, y, w, h};
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetTextInputRect(&r);
}
