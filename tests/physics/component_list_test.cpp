// The component list as the host runs it: order, repeats, removal and edits
// made while the pass runs; the script manager's argument checks and the
// worlds it keeps alive.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "PhysicsScene.h"
#include "physics/ComponentList.h"
#include "physics/QelComponent.h"
#include "physics/TavoBox2d.h"
#include "physics/tavoComponentManager.h"

namespace {

// Writes its letter to a shared log on every update and runs its edit the
// first time.
struct Recorder : QelComponent {
  Recorder(char id, std::string& log) : id(id), log(log) {}
  // The edit is moved out and cleared before it is called, so an update of the same recorder later
  // in the pass does not run it again. The front-insert case depends on this.
  void update() override {
    log += id;
    if (edit) {
      auto once = std::move(edit);
      edit = nullptr;
      once();
    }
  }
  char id;
  // All four recorders write to the fixture's one log. `log` is declared before them, so it is
  // constructed first.
  std::string& log;
  std::function<void()> edit;
};

// Uses the process-wide list directly, without a Lua state. The destructor empties it because the
// recorders it points at die with the fixture.
class ListTest : public ::testing::Test {
 public:
  ~ListTest() override { list().clear(); }
  static ComponentList& list() { return *ComponentList::getInstance(); }
  std::string contents() {
    std::string s;
    // This casts every entry to Recorder, so the list must hold nothing else.
    for (std::size_t i = 0; i < list().size(); ++i) s += static_cast<Recorder*>(list().at(i))->id;
    return s;
  }
  // Runs exactly one update pass and returns the letters written during it.
  std::string pass() {
    log.clear();
    list().update();
    return log;
  }
  std::string log;
  Recorder a{'A', log}, b{'B', log}, c{'C', log}, d{'D', log};
};

}  // namespace

TEST_F(ListTest, EditsBetweenPasses) {
  EXPECT_EQ(pass(), "");  // an empty list does nothing
  list().addAtStart(&a);
  EXPECT_EQ(contents(), "A");
  list().add(&b);
  // After this add the list reads BA. Adding C at the start then gives CABA.
  list().add(&a);  // repeats are kept: A steps twice
  list().addAtStart(&c);
  EXPECT_EQ(contents(), "CABA");
  EXPECT_EQ(pass(), "CABA");
  list().remove(&d);  // not listed: nothing changes
  EXPECT_EQ(contents(), "CABA");
  list().remove(&a);  // every occurrence, the rest in order
  EXPECT_EQ(contents(), "CB");
  EXPECT_EQ(pass(), "CB");
}

TEST_F(ListTest, EditsDuringThePass) {
  struct Case {
    const char* what;
    std::function<void(ListTest&)> setUp;  // the list and the edit
    const char* updated;
    const char* after;
  };
  // The cases expect the pass to go by position. Inserting at the front shifts A to the next slot,
  // so A updates again. Removing B or A pulls C back into the slot the pass has already visited,
  // so C is skipped. B removed before its turn is never updated.
  const Case cases[] = {
      {"appended: updated in the same pass",
       [](ListTest& t) {
         t.list().add(&t.a);
         t.list().add(&t.b);
         t.a.edit = [&t] { t.list().add(&t.d); };
       },
       "ABD", "ABD"},
      {"inserted at the front: the current entry again",
       [](ListTest& t) {
         t.list().add(&t.a);
         t.list().add(&t.b);
         t.a.edit = [&t] { t.list().addAtStart(&t.c); };
       },
       "AAB", "CAB"},
      {"the current one removed: the next is skipped",
       [](ListTest& t) {
         t.list().add(&t.a);
         t.list().add(&t.b);
         t.list().add(&t.c);
         t.b.edit = [&t] { t.list().remove(&t.b); };
       },
       "AB", "AC"},
      {"an earlier one removed: the next is skipped",
       [](ListTest& t) {
         t.list().add(&t.a);
         t.list().add(&t.b);
         t.list().add(&t.c);
         t.b.edit = [&t] { t.list().remove(&t.a); };
       },
       "AB", "BC"},
      {"a later one removed: never updated",
       [](ListTest& t) {
         t.list().add(&t.a);
         t.list().add(&t.b);
         t.a.edit = [&t] { t.list().remove(&t.b); };
       },
       "A", "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty list. Each case's edit is used up during its own pass.
    list().clear();
    c.setUp(*this);
    EXPECT_EQ(pass(), c.updated);
    EXPECT_EQ(contents(), c.after);
  }
}

namespace {
using physicstest::PhysicsScene;
using ManagerTest = PhysicsScene;
}  // namespace

TEST_F(ManagerTest, MethodsTakeOnlyWorlds) {
  ASSERT_EQ(run("m = tavoComponentManager() w = TavoBox2d() c = QelComponent()"), "");
  // Every method (the member table is checked in registry_test).
  const char* names[] = {"addComponent", "removeComponent", "addAtStart"};

  const char* wrong[][2] = {
      {"c", "(TavoBox2d expected, got userdata)"},
      {"1", "(TavoBox2d expected, got number)"},
      {"", "(TavoBox2d expected, got no value)"},
      {"m", "(TavoBox2d expected, got userdata)"},
  };
  for (const char* method : names)
    for (const auto& w : wrong) {
      const std::string code = std::string("m:") + method + "(" + w[0] + ")";
      const std::string err = run(code);
      EXPECT_NE(err.find(std::string("bad argument #1 to '") + method + "' " + w[1]), std::string::npos)
          << code << ": " << err;
    }
  // None of the rejected calls added anything to the list.
  EXPECT_EQ(ComponentList::getInstance()->size(), 0u);
  // Successful calls return no values to the script.
  EXPECT_EQ(eval("return select('#', m:addComponent(w)) + select('#', m:addAtStart(w)) + select('#', m:removeComponent(w))"), "0");
}

// Two manager handles edit the same singleton list. addAtStart puts c in front of both earlier
// adds, and a appears twice.
TEST_F(ManagerTest, ScriptsEditTheOneList) {
  ASSERT_EQ(run("a, b, c = TavoBox2d(), TavoBox2d(), TavoBox2d()"
                " m1, m2 = tavoComponentManager(), tavoComponentManager()"
                " m1:addComponent(a) m2:addComponent(b) m1:addAtStart(c) m2:addComponent(a)"),
            "");
  auto world = [&](const char* name) {
    lua_getglobal(lua.L, name);
    TavoBox2d* w = ScriptBinding<TavoBox2d>::check(lua.L, -1);
    lua_pop(lua.L, 1);
    return w;
  };
  auto& list = *ComponentList::getInstance();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list.at(0), world("c"));
  EXPECT_EQ(list.at(1), world("a"));
  EXPECT_EQ(list.at(2), world("b"));
  EXPECT_EQ(list.at(3), world("a"));
  EXPECT_EQ(world("a")->name, "Box2dComponent");
  // Removing a drops both of its entries, even though each was added through a different manager.
  // Dropping the managers then leaves the list untouched.
  ASSERT_EQ(run("m2:removeComponent(a) m1 = nil m2 = nil"), "");
  collect();  // handles hold nothing
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.at(0), world("c"));
  EXPECT_EQ(list.at(1), world("b"));
  // The worlds that are still listed update without error.
  step(3);
}

TEST_F(ManagerTest, TheListKeepsListedWorldsAlive) {
  // The world is added twice and is referred to only through the weak-valued table.
  ASSERT_EQ(run(R"(
    m = tavoComponentManager()
    weak = setmetatable({}, {__mode = "v"})
    local w = TavoBox2d()
    weak.w = w
    m:addComponent(w)
    m:addComponent(w)
  )"),
            "");
  collect();
  EXPECT_EQ(eval("return weak.w ~= nil"), "true");
  // The list's hold is the only thing keeping this world alive, and it is still updated.
  step(2);  // steps the world no script refers to
  // One removal clears both entries. After that nothing holds the world, so the next collection
  // frees it.
  ASSERT_EQ(run("m:removeComponent(weak.w)"), "");
  collect();
  EXPECT_EQ(eval("return weak.w"), "nil");
  EXPECT_EQ(ComponentList::getInstance()->size(), 0u);
}
