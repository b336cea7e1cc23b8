#include "script/LuaLock.h"

Poco::FastMutex* luaStateLockInstance() {
  static Poco::FastMutex* lock = nullptr;
  if (!lock) lock = new Poco::FastMutex();  // never destroyed: callbacks may run at exit
  return lock;
}
