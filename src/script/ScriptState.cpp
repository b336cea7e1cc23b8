/*
 * Creates script states. Under AddressSanitizer or LeakSanitizer it swaps in a malloc-backed
 * allocator and a panic message.
 */
#include "script/ScriptState.h"

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define TAVO_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define TAVO_LEAK_CHECKED 1
#endif
#endif

#ifdef TAVO_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace {
#ifdef TAVO_LEAK_CHECKED
void* mallocAlloc(void*, void* block, std::size_t, std::size_t size) {
  // A size of zero is a free and must return null. Any other size goes to realloc, which also
  // makes fresh blocks when block is null.
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  void* moved = std::realloc(block, size);
  if (moved) __lsan_ignore_object(moved);
  return moved;
}

int atPanic(lua_State* L) {
  const char* msg = lua_tostring(L, -1);
  std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", msg ? msg : "?");
  return 0;
}
#endif
}  // namespace

lua_State* newScriptState() {
#ifdef TAVO_LEAK_CHECKED
  lua_State* L = lua_newstate(mallocAlloc, nullptr);
  if (L) lua_atpanic(L, atPanic);  // as luaL_newstate sets it
  return L;
#else
  return luaL_newstate();
#endif
}
