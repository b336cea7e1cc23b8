#pragma once
#include <lua.hpp>

#include <span>
#include <vector>

#include "script/ScriptBinding.h"

// One row of a registration list: the class's name and its Register.
struct RegisterFn {
  const char* name = nullptr;
  void (*fn)(lua_State*) = nullptr;
};

template <typename T>
constexpr RegisterFn reg() {
  return {T::className, &ScriptBinding<T>::Register};
}

// A registration list: its rows in registration order. The lists themselves
// name classes of every layer, so the application writes them.
using ClassList = std::span<const RegisterFn>;

void registerClasses(lua_State* L, ClassList list);

// The class names of a list, in registration order (a class registered twice
// appears twice).
std::vector<const char*> classNamesOf(ClassList list);
