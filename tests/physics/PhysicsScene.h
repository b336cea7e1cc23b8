#pragma once
// A Lua state with every script class, driven like the host drives it:
// chunks run under luaStateLock, the component pass outside it.
#include <gtest/gtest.h>

#include <string>

#include "LuaTestState.h"
#include "app/ClassLists.h"
#include "physics/ComponentList.h"
#include "script/LuaLock.h"

namespace physicstest {

class PhysicsScene : public ::testing::Test {
 protected:
  PhysicsScene() {
    registerCoreClasses(lua.L);
    registerAppClasses(lua.L);
  }
  // The list holds references into this state: empty it before it closes.
  ~PhysicsScene() override { ComponentList::getInstance()->clear(); }

  std::string run(const std::string& code) {
    Poco::FastMutex::ScopedLock lock(*luaStateLockInstance());
    return lua.run(code);
  }
  std::string eval(const std::string& code) {
    Poco::FastMutex::ScopedLock lock(*luaStateLockInstance());
    return lua.eval(code);
  }
  // Frames of the host: the pass runs without the lock.
  void step(int frames = 1) {
    for (int i = 0; i < frames; ++i) ComponentList::getInstance()->update();
  }
  void collect() {
    Poco::FastMutex::ScopedLock lock(*luaStateLockInstance());
    lua.collect();
  }

  tavotest::LuaTestState lua;
};

}  // namespace physicstest
