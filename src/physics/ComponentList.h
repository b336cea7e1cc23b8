#pragma once
#include <cstddef>
#include <vector>

#include "physics/TavoBox2d.h"
#include "script/ScriptRef.h"

class QelComponent;

// The one ordered list of components the host updates once per frame, after
// tavo.update, outside luaStateLock. Repeats are allowed. A world a script
// lists is kept alive by the list until it leaves it; one that leaves during
// the pass is let go only after the pass, so no world is freed in its own step.
class ComponentList {
 public:
  static ComponentList* getInstance();

  // Calls update on each entry in order; the length and the entry are read
  // again at every step, because an update can run scripts that edit the list.
  // Must be called without luaStateLock held.
  void update();

  // keep holds the component's script object (empty for native components).
  void add(QelComponent* component, ScriptRef<TavoBox2d> keep = {});
  void addAtStart(QelComponent* component, ScriptRef<TavoBox2d> keep = {});
  // Takes out every occurrence; the others keep their order.
  void remove(QelComponent* component);
  // Empties the list (a test's teardown, before its Lua state closes).
  void clear();

  std::size_t size() const { return entries.size(); }
  QelComponent* at(std::size_t i) const { return entries[i].component; }

 private:
  ComponentList() = default;

  struct Entry {
    QelComponent* component;
    ScriptRef<TavoBox2d> keep;
  };
  std::vector<Entry> entries;
  int passDepth = 0;
  // Script objects of entries removed during the pass.
  std::vector<ScriptRef<TavoBox2d>> letGoAfterPass;
};
