#pragma once
// Storage a script asks for (counts, resolutions) may not be there: the work
// runs here and an out-of-memory exception becomes a false result, so the
// caller raises the script error outside any handler and no C++ exception
// crosses into Lua.
#include <new>

template <typename F>
bool tryAllocate(F&& work) {
  try {
    work();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
