#pragma once
#include <Poco/Mutex.h>

// The one process-wide, non-recursive lock around the main Lua state. Created
// on first call (in the host's set-up, before any other thread exists); never
// destroyed. Script methods run with it held and never take it.
Poco::FastMutex* luaStateLockInstance();
