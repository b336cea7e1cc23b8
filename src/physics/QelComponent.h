#pragma once
#include <lua.hpp>

#include <string>

#include "script/ScriptBinding.h"

class QelEntity;

// Something that does work once per frame while it is in the ComponentList.
// Entities record the components attached to them by name.
class QelComponent {
 public:
  QelComponent() = default;
  explicit QelComponent(lua_State*) {}
  virtual ~QelComponent() = default;
  QelComponent(const QelComponent&) = delete;
  QelComponent& operator=(const QelComponent&) = delete;

  virtual void update() {}

  // A component made by a script keeps its class name.
  std::string name = "QelComponent";
  QelEntity* owner = nullptr;

  static const char className[];
  static const ScriptBinding<QelComponent>::MemberEntry methods[];
};
