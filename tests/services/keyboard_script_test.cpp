// The script's text field: constructor and method arguments as the field
// receives them.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <string>

#include "LuaTestState.h"
#include "ScriptGlobal.h"
#include "services/tavoKeyboard.h"

namespace {
// Each test gets a new fixture and so a new Lua state, which is why tavoKeyboard is registered in
// every SetUp. TearDown clears the global k and runs a collection, so a field made by the test is
// let go before the next test starts.
class KeyboardScript : public ::testing::Test {
 protected:
  void SetUp() override { ScriptBinding<tavoKeyboard>::Register(L); }
  void TearDown() override {
    lua.run("k = nil");
    lua.collect();
  }
  // Looks up the global k as a tavoKeyboard and returns the field it wraps. It is meant to be
  // called after a run that set k without error.
  ofxiPhoneKeyboard& field() { return tavotest::scriptGlobal<tavoKeyboard>(L, "k")->field(); }
  tavotest::LuaTestState lua;
  // L is initialised from lua.L. This only works because lua is declared first: members are built
  // in declaration order.
  lua_State* L = lua.L;
};

// bg and text each hold four channel values, compared index by index with the field's look. size
// is the expected font size.
struct Look {
  int bg[4];
  int text[4];
  int size;
};
// Each failure is tagged with what, so a failing row in a table of cases names the call that
// produced it.
void expectLook(const ofxiPhoneKeyboard& f, const Look& want, const std::string& what) {
  const TextLineLook& l = f.look();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(l.background[i], want.bg[i]) << what << " background " << i;
    EXPECT_EQ(l.text[i], want.text[i]) << what << " text " << i;
  }
  EXPECT_EQ(l.fontSize, want.size) << what;
}
}  // namespace

TEST_F(KeyboardScript, ANewFieldIsWhiteWithBlackTextAt26AndShown) {
  // Fractions are cut toward zero: 10.9 becomes 10, 300.7 becomes 300 and -40.9 becomes -40, not
  // -41. A negative height is kept as given.
  ASSERT_EQ(lua.run("k = tavoKeyboard(10.9, 20.2, 300.7, -40.9)"), "");
  ofxiPhoneKeyboard& f = field();
  EXPECT_EQ(f.getX(), 10);
  EXPECT_EQ(f.getY(), 20);
  EXPECT_EQ(f.getWidth(), 300);
  EXPECT_EQ(f.getHeight(), -40);  // toward zero
  EXPECT_TRUE(f.isVisible());
  expectLook(f, {{255, 255, 255, 255}, {0, 0, 0, 255}, 26}, "new");
  EXPECT_EQ(lua.eval("return k:getText()"), "");
  EXPECT_EQ(lua.eval("return k:isKeyboardShowing()"), "false");
  EXPECT_EQ(lua.eval("return tostring(k):match('^tavoKeyboard') ~= nil"), "true");
}

TEST_F(KeyboardScript, MethodArgumentsReachTheField) {
  ASSERT_EQ(lua.run("k = tavoKeyboard(0, 0, 100, 30)"), "");
  struct Case {
    const char* call;
    int x, y, w, h;
    bool visible;
    Look look;
  };
  // The rows run in order on one field, so each row's expectations carry everything earlier rows
  // set. Only false hides the field, while no argument, 0, nil and 'no' all show it. Out-of-range
  // channels such as 300 and -5 are stored unclamped. A numeric string alpha '7' is taken, but 'x'
  // gives 255 instead of keeping 7. 6.5 and 12.8 are cut to 6 and 12.
  const Case cases[] = {
      {"k:setPosition(10.9, -3.7)", 10, -3, 100, 30, true, {{255, 255, 255, 255}, {0, 0, 0, 255}, 26}},
      {"k:setSize(50.5, 20.99)", 10, -3, 50, 20, true, {{255, 255, 255, 255}, {0, 0, 0, 255}, 26}},
      {"k:setVisible(false)", 10, -3, 50, 20, false, {{255, 255, 255, 255}, {0, 0, 0, 255}, 26}},
      {"k:setVisible()", 10, -3, 50, 20, true, {{255, 255, 255, 255}, {0, 0, 0, 255}, 26}},
      {"k:setVisible(false) k:setVisible(0)", 10, -3, 50, 20, true, {{255, 255, 255, 255}, {0, 0, 0, 255}, 26}},
      {"k:setVisible(false) k:setVisible(nil)", 10, -3, 50, 20, true, {{255, 255, 255, 255}, {0, 0, 0, 255}, 26}},
      {"k:setVisible(false) k:setVisible('no')", 10, -3, 50, 20, true, {{255, 255, 255, 255}, {0, 0, 0, 255}, 26}},
      {"k:setBgColor(1, 2, 3)", 10, -3, 50, 20, true, {{1, 2, 3, 255}, {0, 0, 0, 255}, 26}},
      {"k:setBgColor(1.9, 2, 3, '7')", 10, -3, 50, 20, true, {{1, 2, 3, 7}, {0, 0, 0, 255}, 26}},
      {"k:setBgColor(300, -5, 3, 'x')", 10, -3, 50, 20, true, {{300, -5, 3, 255}, {0, 0, 0, 255}, 26}},
      {"k:setFontColor(9, 8, 7, 6.5)", 10, -3, 50, 20, true, {{300, -5, 3, 255}, {9, 8, 7, 6}, 26}},
      {"k:setFontColor(9, 8, 7)", 10, -3, 50, 20, true, {{300, -5, 3, 255}, {9, 8, 7, 255}, 26}},
      {"k:setFontSize(12.8)", 10, -3, 50, 20, true, {{300, -5, 3, 255}, {9, 8, 7, 255}, 12}},
      {"k:updateOrientation()", 10, -3, 50, 20, true, {{300, -5, 3, 255}, {9, 8, 7, 255}, 12}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(lua.run(c.call), "") << c.call;
    ofxiPhoneKeyboard& f = field();
    EXPECT_EQ(f.getX(), c.x) << c.call;
    EXPECT_EQ(f.getY(), c.y) << c.call;
    EXPECT_EQ(f.getWidth(), c.w) << c.call;
    EXPECT_EQ(f.getHeight(), c.h) << c.call;
    EXPECT_EQ(f.isVisible(), c.visible) << c.call;
    expectLook(f, c.look, c.call);
  }
}

TEST_F(KeyboardScript, TextAndFocus) {
  ASSERT_EQ(lua.run("k = tavoKeyboard(0, 0, 100, 30)"), "");
  // UTF-8 bytes are stored unchanged, and the number 42 comes back as the string "42".
  EXPECT_EQ(lua.eval("k:setText('h\\195\\169llo') return k:getText()"), "h\xc3\xa9llo");
  EXPECT_EQ(lua.eval("k:setText(42) return k:getText()"), "42");
  EXPECT_EQ(lua.eval("k:setText('') return k:getText()"), "");
  EXPECT_EQ(lua.eval("k:openKeyboard() return k:isKeyboardShowing()"), "true");
  // One field has the keyboard at a time.
  EXPECT_EQ(lua.eval("k2 = tavoKeyboard(0, 50, 100, 30) k2:openKeyboard() return k:isKeyboardShowing()"), "false");
  EXPECT_EQ(lua.eval("return k2:isKeyboardShowing()"), "true");
  // A collected field lets go of the keyboard.
  lua.run("k2 = nil");
  lua.collect();
  // Collecting the focused k2 clears the focused field and also turns SDL text input off.
  EXPECT_EQ(ofxiPhoneKeyboard::focusedField(), nullptr);
  EXPECT_FALSE(SDL_IsTextInputActive());
}

TEST_F(KeyboardScript, BadArgumentsAreScriptErrors) {
  // Only the change in the count is checked, since fields from earlier tests may still be listed.
  const std::size_t fields = ofxiPhoneKeyboard::fields().size();  // other tests' games may keep theirs
  const char* calls[] = {
      "tavoKeyboard(1, 2, 3)",
      "tavoKeyboard('a', 2, 3, 4)",
      "tavoKeyboard(0,0,1,1):setPosition(1)",
      "tavoKeyboard(0,0,1,1):setSize()",
      "tavoKeyboard(0,0,1,1):setBgColor(1, 2)",
      "tavoKeyboard(0,0,1,1):setFontColor(1, 'x', 3)",
      "tavoKeyboard(0,0,1,1):setFontSize()",
      "tavoKeyboard(0,0,1,1):setText()",
      "tavoKeyboard(0,0,1,1):setText({})",
      "tavoKeyboard.getText(nil)",
  };
  // Every call must return an error: too few or non-number constructor arguments, missing or
  // wrong-typed method arguments, or a method called with nil as self.
  for (const char* call : calls) EXPECT_NE(lua.run(call), "") << call;
  // A temporary goes once its call has returned.
  ASSERT_EQ(lua.run("tavoKeyboard(0, 0, 1, 1):getText()"), "");
  lua.collect();
  // The count back at its start shows that every field made here, including those whose method
  // call failed, is gone after collection.
  EXPECT_EQ(ofxiPhoneKeyboard::fields().size(), fields);
}
