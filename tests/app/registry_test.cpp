// The class registration lists: every class they hold becomes a class table
// under its name, in the fixed order, and nothing else appears.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "LuaTestState.h"
#include "app/ClassLists.h"
#include "physics/QelEntity.h"
#include "physics/TavoBox2d.h"
#include "physics/TavoBox2dRect.h"
#include "physics/tavoComponentManager.h"
#include "render/ObjectGroup.h"
#include "render/OrvSpace.h"
#include "render/OrvStarField.h"
#include "render/ParticleSystem.h"
#include "render/TorusObject.h"
#include "render/TrailObject.h"
#include "render/TriangleObjectGroup.h"
#include "render/tavoColor.h"
#include "render/tavoFont.h"
#include "render/tavoFontInfo.h"
#include "render/tavoGraphics.h"
#include "render/tavoImage.h"
#include "render/tavoLine.h"
#include "render/tavoPVRtoSpriteSheet.h"
#include "render/tavoSprite.h"
#include "render/tavoSpriteSheet.h"

namespace {

// The full lists in registration order.
const std::vector<std::string> kCore = {
    "tavoImage", "tavoGraphics", "tavoSprite", "tavoSpriteSheet", "tavoShapeBatch", "tavoFont",
    "tavoLine",  "tavoOsc",      "tavoOscMessage", "tavoOscReceiver", "tavoRenderer",
};
// Holds 27 entries for 26 distinct classes, because tavoAnalytics is listed a second time; the
// vector comparison below therefore checks the repeat and its position too.
const std::vector<std::string> kApp = {
    "tavoPd",          "tavoColor",       "OrvSpace",           "tavoGK",
    "tavoAnalytics",   "tavoKeyboard",    "PFileSystem",        "tavoPVRtoSpriteSheet",
    "ParticleSystem",  "ObjectGroup",     "tavoAsycCurl",       "QelEntity",
    "QelComponent",    "TavoBox2dRect",   "TavoBox2d",          "tavoComponentManager",
    "tavoWebview",     "tavoAnalytics",  // registered again; the second class table stays
    "OrvStarField",    "tavoParseObject", "tavoParseQuery",     "tavoParseRelation",
    "tavoGKMatch",     "TorusObject",     "TriangleObjectGroup", "TrailObject",
    "tavoFontInfo",
};

// Copies the registration lists' C strings into std::string so that vector equality compares the
// text rather than the pointer values.
std::vector<std::string> toStrings(const std::vector<const char*>& names) {
  return {names.begin(), names.end()};
}

// Collects the string keys of the globals table; non-string keys are skipped, and the stack ends
// as it began because lua_next pops the last key when it returns 0.
std::set<std::string> globalNames(lua_State* L) {
  std::set<std::string> names;
  lua_pushnil(L);
  // LUA_GLOBALSINDEX is the Lua 5.1 pseudo-index of the globals table; each step leaves the key at
  // -2 and the value at -1.
  while (lua_next(L, LUA_GLOBALSINDEX)) {
    // Only the value is popped, leaving the key on top as lua_next needs for its next step; the
    // key is already a string, so lua_tostring does not change it in place.
    lua_pop(L, 1);
    if (lua_type(L, -1) == LUA_TSTRING) names.insert(lua_tostring(L, -1));
  }
  return names;
}

// Both lists, exactly: no class missing, none added, none out of place.
TEST(RegistryTest, TheListsAreExactlyTheClassesInOrder) {
  // The size checks make a lost or added line in either literal list fail first, with a plain
  // count, before the element-wise comparison.
  ASSERT_EQ(kCore.size(), 11u);
  ASSERT_EQ(kApp.size(), 27u);  // 26 classes, tavoAnalytics twice
  EXPECT_EQ(toStrings(coreClassNames()), kCore);
  EXPECT_EQ(toStrings(appClassNames()), kApp);
}

// Snapshots the globals before registration, so globals the test state already defines are not
// counted as added.
TEST(RegistryTest, RegisteredClassesAreTheOnlyNewGlobals) {
  tavotest::LuaTestState lua;
  lua_State* L = lua.L;
  const auto before = globalNames(L);
  registerCoreClasses(L);
  registerAppClasses(L);
  // Registration must leave the stack balanced: nothing pushed and not popped.
  EXPECT_EQ(lua_gettop(L), 0);

  // A set, so the twice-registered tavoAnalytics is counted once; the added globals must equal
  // this union exactly, with no extras and none missing.
  std::set<std::string> expected;
  for (const char* n : coreClassNames()) expected.insert(n);
  for (const char* n : appClassNames()) expected.insert(n);
  std::set<std::string> added;
  for (const auto& n : globalNames(L))
    if (!before.count(n)) added.insert(n);
  EXPECT_EQ(added, expected);

  // Each class table's metatable __call must be the same C function as its new field, so
  // tavoX(...) and tavoX.new(...) reach one constructor.
  for (const auto& name : expected) {
    SCOPED_TRACE(name);
    lua_getfield(L, LUA_GLOBALSINDEX, name.c_str());
    ASSERT_TRUE(lua_istable(L, -1));
    // An absolute index for the class table, so later pushes do not move it.
    const int cls = lua_gettop(L);
    ASSERT_TRUE(lua_getmetatable(L, cls));
    lua_getfield(L, -1, "__call");
    lua_getfield(L, cls, "new");
    EXPECT_TRUE(lua_iscfunction(L, -1));
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    // Drops the metatable, __call and new, leaving only the class table at the top.
    lua_settop(L, cls);

    // The class metatable reads through this very table, and a box of the
    // class prints with the class name (an empty box: nothing to release).
    luaL_getmetatable(L, name.c_str());
    // The metatable registered under the class name is the one boxes of the class get.
    ASSERT_TRUE(lua_istable(L, -1));
    lua_getfield(L, -1, "__index");
    // Its __index is the class table itself, so method lookups on a box go straight through the
    // class table.
    EXPECT_TRUE(lua_rawequal(L, -1, cls));
    lua_pop(L, 1);
    *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = nullptr;
    // The stack is class table, metatable, box; the insert makes it class table, box, metatable,
    // so lua_setmetatable pops the metatable onto the box and lua_setfield then pops the box into
    // the global box.
    lua_insert(L, -2);
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_GLOBALSINDEX, "box");
    // The prefix length is the name plus two characters; for tavoLine (8 characters) sub(1, 10)
    // must give "tavoLine (".
    EXPECT_EQ(lua.eval("return tostring(box):sub(1, " + std::to_string(name.size() + 2) + ")"), name + " (");
    // The box's metatable is the global class table itself; together with the __index check above,
    // the class table serves as its own boxes' metatable.
    EXPECT_EQ(lua.eval("return getmetatable(box) == " + name), "true");
    lua_settop(L, 0);
  }
  // Clearing the global drops the last reference to the null box, so the collection below reaches
  // it.
  lua_pushnil(L);
  lua_setfield(L, LUA_GLOBALSINDEX, "box");
  lua.collect();
}

// The member tables, one row per class: each lists its script methods in the
// order of the class's own list (the table ends where the class's does).
template <typename T>
std::vector<std::string> memberNames() {
  // T::methods is an array that ends at an entry whose name is null; the loop stops there, so the
  // count comes from the class's own table.
  std::vector<std::string> names;
  for (const auto* e = T::methods; e->name; ++e) names.push_back(e->name);
  return names;
}

// Each row pairs a class's actual member names with the expected list, so an added, removed or
// reordered method fails with its class named.
TEST(RegistryTest, MemberTablesListTheMethodsInOrder) {
  const struct {
    const char* className;
    std::vector<std::string> members;
    std::vector<std::string> expected;
  } rows[] = {
      {tavoImage::className, memberNames<tavoImage>(), {"load", "draw", "drawScale", "width", "height"}},
      {tavoGraphics::className,
       memberNames<tavoGraphics>(),
       {"push", "pop", "rotate", "translate", "scale", "setColor", "setBackground", "setFrameRate", "drawRect",
        "drawCircle", "clear", "getWidth", "getHeight", "getMillis", "enableAlpha", "setBlendMode", "noise",
        "openURL", "eraseMode"}},
      {tavoSprite::className,
       memberNames<tavoSprite>(),
       {"setTotalFrames", "setFrameDuration", "setIndex", "setWidth", "setHeight", "getWidth", "getHeight",
        "setLoops", "setFrameSkip", "setTexX", "setTexY", "getTexX", "getTexY", "setSpriteX", "setSpriteY",
        "getSpriteX", "getSpriteY", "setTexWidth", "setTexHeight", "getTexWidth", "getTexHeight"}},
      {tavoSpriteSheet::className,
       memberNames<tavoSpriteSheet>(),
       {"loadTexture", "setupTexture", "clear", "update", "draw", "addCenteredTile", "addTile",
        "addCenterRotatedTile", "addCornerTile", "addCornerColorTile", "setBlendMode", "setAlpha", "setHasTexture",
        "setSpriteLookupCallback"}},
      {tavoFont::className, memberNames<tavoFont>(), {"load", "draw", "getHeightWrap", "getWidth", "getHeight"}},
      {tavoLine::className, memberNames<tavoLine>(), {"drawLine"}},
      {tavoColor::className, memberNames<tavoColor>(), {"set", "get"}},
      {OrvSpace::className,
       memberNames<OrvSpace>(),
       {"draw", "setColor", "setOffset", "setSpaceSprite", "setGridSize", "setSpeed", "setLoopY"}},
      {tavoPVRtoSpriteSheet::className, memberNames<tavoPVRtoSpriteSheet>(), {"load"}},
      {ParticleSystem::className,
       memberNames<ParticleSystem>(),
       {"update", "draw", "start", "stop", "add", "setEmissionRate", "setLifetime", "setParticleLife", "setPosition",
        "setDirection", "setSpread", "setRelativeDirection", "setSpeed", "setGravity", "setSpin", "setSize",
        "setRotation", "setTangentialAcceleration", "setStartColor", "setEndColor"}},
      {ObjectGroup::className,
       memberNames<ObjectGroup>(),
       {"draw", "setSheet", "setCamera", "setPosition", "setColor", "addCorners", "addFromDef", "storeTransform",
        "scale", "matrix", "rotate", "rotateAround", "translate", "resetTransform", "setScrollFactor", "getMaxX",
        "getMaxY", "getMinX", "getMinY", "explode", "setCircle", "getCount", "setRepulsor", "setRepulsorPower"}},
      {QelEntity::className,
       memberNames<QelEntity>(),
       {"addComponent", "draw", "setWidth", "setHeight", "setSprite", "setSheet", "setScrollFactor", "setPosition",
        "setCamera", "setFlip", "setLayer", "setTint"}},
      {TavoBox2dRect::className,
       memberNames<TavoBox2dRect>(),
       {"setPosition", "getPosition", "setSensor", "setData", "getData", "destroy"}},
      {TavoBox2d::className, memberNames<TavoBox2d>(), {"setStartCallback", "setEndCallback"}},
      {tavoComponentManager::className,
       memberNames<tavoComponentManager>(),
       {"addComponent", "removeComponent", "addAtStart"}},
      {OrvStarField::className,
       memberNames<OrvStarField>(),
       {"draw", "addStarSprite", "fillStarField", "setScale", "setRot", "setPosition", "setRate", "setScreens"}},
      {TorusObject::className,
       memberNames<TorusObject>(),
       {"draw", "setSheet", "setSprite", "setInnerSize", "setOuterSize", "setPosition", "setResolution", "setArc",
        "setColor"}},
      {TriangleObjectGroup::className,
       memberNames<TriangleObjectGroup>(),
       {"buildGrid", "resetMatrix", "translate", "rotate", "scale", "draw", "addParticle", "setSheet"}},
      {TrailObject::className,
       memberNames<TrailObject>(),
       {"draw", "setVelocity", "setColor", "update", "modWidth", "addPoint"}},
      {tavoFontInfo::className, memberNames<tavoFontInfo>(), {"getWidth", "getLeft", "getKerning"}},
  };
  // The class name is streamed into the failure message, because several rows could otherwise fail
  // with identical-looking vectors.
  for (const auto& row : rows) EXPECT_EQ(row.members, row.expected) << row.className;
}

}  // namespace
