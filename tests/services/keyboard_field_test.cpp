// Text fields through the real host and run loop: drawn above the game,
// focused by a touch inside or openKeyboard, typed into through SDL's text
// events, and keeping their keys and touches from the game.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdio>
#include <string>

#include "Headless.h"
#include "HostScript.h"
#include "platform/Documents.h"
#include "platform/Screens.h"
#include "render/RenderCore.h"
#include "script/ofxTavo.h"
#include "services/tavoKeyboard.h"
#include "toolkit/TextLineEdit.h"
#include "toolkit/ofMain.h"

using tavotest::CaptureFd;
using tavotest::Headless;
using tavotest::RGBA;

namespace {

void push(SDL_Event e) { SDL_PushEvent(&e); }

void text(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::snprintf(e.text.text, sizeof e.text.text, "%s", utf8);
  push(e);
}

void composition(const char* utf8, int cursor) {
  SDL_Event e{};
  e.type = SDL_TEXTEDITING;
  std::snprintf(e.edit.text, sizeof e.edit.text, "%s", utf8);
  e.edit.start = cursor;
  push(e);
}

void key(SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  push(e);
  e.type = SDL_KEYUP;
  push(e);
}

class TextFields : public tavotest::HostScriptTest {
 protected:
  void SetUp() override {
    auto& h = Headless::instance();
    ofSetDataPathRoot(tavotest::exampleDataPath() + "/");
    setDocumentsDirectory(docs.path());
    ofEvents().clearAll();
    {
      CaptureFd quiet(1);
      h.start(&app);
    }
    ScriptBinding<tavoKeyboard>::Register(app.host.L);
    run("touches, keys = 0, 0 "
        "function tavo.touch.down() touches = touches + 1 end "
        "function tavo.key.pressed(k) keys = keys + 1 end");
    frames(2);
    game = at(150, 120);
  }

  void TearDown() override {
    CaptureFd quiet(1);
    Headless::instance().finish();
    screens::clearForTesting();
    RenderCore::getInstance()->removeAllSheets();
    lua_close(app.host.L);
    ofEvents().clearAll();
  }

  void click(int x, int y) {
    Headless::instance().mouseDown(x, y);
    Headless::instance().mouseUp(x, y);
    frames();
  }
  // Pixels of the field's row that are not its background.
  int inked(int x0, int y0, int w, int h, RGBA background) {
    const auto px = Headless::instance().readPixels(x0, y0, w, h);
    int n = 0;
    for (std::size_t i = 0; i < px.size(); i += 4)
      if (!tavotest::same({px[i], px[i + 1], px[i + 2], px[i + 3]}, background, 8)) ++n;
    return n;
  }

  tavotest::TempDir docs;
  RGBA game{};
};

const RGBA kWhite{255, 255, 255, 255};

}  // namespace

TEST_F(TextFields, ANewFieldShowsWhiteOverTheGameAndAHiddenOneShowsNothing) {
  run("k = tavoKeyboard(100, 100, 300, 40)");
  frames();
  EXPECT_TRUE(tavotest::same(at(150, 120), kWhite)) << tavotest::str(at(150, 120));
  EXPECT_TRUE(tavotest::same(at(99, 120), game)) << tavotest::str(at(99, 120));
  EXPECT_TRUE(tavotest::same(at(150, 140), game)) << tavotest::str(at(150, 140));  // clipped at its height
  EXPECT_EQ(inked(100, 100, 300, 40, kWhite), 0);  // no text, no caret
  run("k:setText('Hello')");
  frames();
  EXPECT_GT(inked(100, 100, 300, 40, kWhite), 30);
  run("k:setBgColor(300, -20, 0)");  // clamped when drawn
  frames();
  EXPECT_TRUE(tavotest::same(at(395, 120), RGBA{255, 0, 0, 255})) << tavotest::str(at(395, 120));
  run("k:setVisible(false)");
  frames();
  EXPECT_TRUE(tavotest::same(at(150, 120), game));
  EXPECT_TRUE(tavotest::same(at(395, 120), game));
  // Hidden, a click there is the game's.
  click(150, 120);
  EXPECT_EQ(eval("touches"), "1");
  EXPECT_EQ(eval("k:isKeyboardShowing()"), "false");
}

TEST_F(TextFields, AClickInsideFocusesAndOutsideIsTheGames) {
  run("k = tavoKeyboard(100, 100, 300, 40)");
  frames();
  EXPECT_FALSE(SDL_IsTextInputActive());  // off from the window's start until a field has the focus
  click(150, 120);
  EXPECT_EQ(eval("k:isKeyboardShowing()"), "true");
  EXPECT_EQ(eval("touches"), "0");
  EXPECT_TRUE(SDL_IsTextInputActive());
  EXPECT_GT(inked(100, 100, 300, 40, kWhite), 20);  // the caret
  click(600, 500);
  EXPECT_EQ(eval("touches"), "1");
  EXPECT_EQ(eval("k:isKeyboardShowing()"), "false");
  EXPECT_FALSE(SDL_IsTextInputActive());
}

TEST_F(TextFields, TypingCompositionEditingKeysPasteAndReturn) {
  run("k = tavoKeyboard(100, 100, 300, 40) k:openKeyboard()");
  text("h\xc3\xa9llo");
  frames();
  EXPECT_EQ(eval("k:getText()"), "h\xc3\xa9llo");
  const int typed = inked(100, 100, 300, 40, kWhite);

  composition("\xe3\x81\x8b", 1);
  frames();
  EXPECT_EQ(eval("k:getText()"), "h\xc3\xa9llo");  // not part of the text yet
  EXPECT_GT(inked(100, 100, 300, 40, kWhite), typed);
  composition("", 0);
  key(SDLK_BACKSPACE);
  key(SDLK_LEFT);
  key(SDLK_LEFT);
  key(SDLK_BACKSPACE);  // the é, both of its bytes
  frames();
  EXPECT_EQ(eval("k:getText()"), "hll");

  SDL_SetClipboardText("pasted\nsecond line");
  key(SDLK_END);
  key(SDLK_v, KMOD_LCTRL);
  frames();
  EXPECT_EQ(eval("k:getText()"), "hllpasted");
  EXPECT_EQ(eval("keys"), "0");  // none of it reached the game

  key(SDLK_RETURN);
  frames();
  EXPECT_EQ(eval("k:isKeyboardShowing()"), "false");
  EXPECT_EQ(eval("keys"), "0");
  key(SDLK_a);
  text("a");  // with no focused field, text is nobody's
  frames();
  EXPECT_EQ(eval("keys"), "1");
  EXPECT_EQ(eval("k:getText()"), "hllpasted");
}

// Ctrl+V of a line far over the paste bound, through the field's own path:
// its start up to the bound, cut at a character, and a line saying so.
TEST_F(TextFields, ALargePasteIsCutAtACharacterWithinTheBound) {
  run("k = tavoKeyboard(100, 100, 600, 50) k:openKeyboard()");
  const std::string euro = "\xe2\x82\xac";
  std::string line;
  while (line.size() < 3 * TextLineEdit::kMaxPasteBytes) line += euro;
  SDL_SetClipboardText((line + "\nsecond line").c_str());
  CaptureFd err(2);
  key(SDLK_v, KMOD_LCTRL);
  frames();
  const std::size_t whole = TextLineEdit::kMaxPasteBytes / 3;  // characters within the bound
  EXPECT_EQ(eval("#k:getText()"), std::to_string(3 * whole));
  EXPECT_EQ(eval("k:getText() == string.rep('" + euro + "', " + std::to_string(whole) + ")"), "true");
  EXPECT_NE(err.text().find("paste: the line is longer than 1048576 bytes: its start up to there was pasted"),
            std::string::npos);
  EXPECT_EQ(eval("keys"), "0");
}

TEST_F(TextFields, TheTopmostFieldUnderATouchTakesIt) {
  run("a = tavoKeyboard(100, 100, 300, 40) b = tavoKeyboard(200, 110, 300, 40)");
  frames();
  click(250, 120);  // inside both: b was made last and is drawn on top
  EXPECT_EQ(eval("b:isKeyboardShowing()"), "true");
  EXPECT_EQ(eval("a:isKeyboardShowing()"), "false");
  click(150, 105);
  EXPECT_EQ(eval("a:isKeyboardShowing()"), "true");
  EXPECT_EQ(eval("b:isKeyboardShowing()"), "false");
  EXPECT_EQ(eval("touches"), "0");
}
