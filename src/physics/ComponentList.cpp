/*
 * Keeps the process-wide list of components and their optional script objects. update walks the
 * entries by index while passDepth marks a running pass; remove rebuilds the vector and, during a
 * pass, moves the removed script objects to letGoAfterPass, which the outermost update empties
 * under the Lua state lock once every step is done.
 */
#include "physics/ComponentList.h"

#include <utility>

#include "physics/QelComponent.h"
#include "script/LuaLock.h"

ComponentList* ComponentList::getInstance() {
  static ComponentList* list = new ComponentList;  // never destroyed
  return list;
}

void ComponentList::update() {
  // A count, not a flag, because a component's update can start another pass.
  ++passDepth;
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].component->update();
  --passDepth;
  if (passDepth == 0 && !letGoAfterPass.empty()) {
    std::vector<ScriptRef<TavoBox2d>> done;
    done.swap(letGoAfterPass);
    Poco::FastMutex::ScopedLock lock(*luaStateLockInstance());
    done.clear();  // may free worlds; none is stepping now
  }
}

void ComponentList::add(QelComponent* component, ScriptRef<TavoBox2d> keep) {
  entries.push_back({component, std::move(keep)});
}

void ComponentList::addAtStart(QelComponent* component, ScriptRef<TavoBox2d> keep) {
  entries.insert(entries.begin(), Entry{component, std::move(keep)});
}

void ComponentList::remove(QelComponent* component) {
  std::vector<Entry> kept;
  kept.reserve(entries.size());
  for (Entry& e : entries) {
    if (e.component != component)
      kept.push_back(std::move(e));
    else if (passDepth > 0)
      letGoAfterPass.push_back(std::move(e.keep));
  }
  entries.swap(kept);  // what was taken out and not deferred is let go here
}

void ComponentList::clear() {
  entries.clear();
  letGoAfterPass.clear();
}
