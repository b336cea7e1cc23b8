/*
 * Puts one toolkit text field under script control. The constructor reads the field's rectangle
 * from arguments 1 to 4 and sets the defaults. Every method reads its arguments from argument 2
 * on, slot 1 being the object, and makes one matching call on the field.
 */
#include "services/tavoKeyboard.h"

#include "script/ScriptArgs.h"

const char tavoKeyboard::className[] = "tavoKeyboard";

const ScriptBinding<tavoKeyboard>::MemberEntry tavoKeyboard::methods[] = {
    {"setPosition", &tavoKeyboard::setPosition},
    {"setSize", &tavoKeyboard::setSize},
    {"setVisible", &tavoKeyboard::setVisible},
    {"setBgColor", &tavoKeyboard::setBgColor},
    {"setFontSize", &tavoKeyboard::setFontSize},
    {"setFontColor", &tavoKeyboard::setFontColor},
    {"setText", &tavoKeyboard::setText},
    {"getText", &tavoKeyboard::getText},
    {"openKeyboard", &tavoKeyboard::openKeyboard},
    {"isKeyboardShowing", &tavoKeyboard::isKeyboardShowing},
    {"updateOrientation", &tavoKeyboard::updateOrientation},
    {nullptr, nullptr},
};

tavoKeyboard::tavoKeyboard(lua_State* L) {
  const int x = checkInt(L, 1), y = checkInt(L, 2), w = checkInt(L, 3), h = checkInt(L, 4);
  keyboard = std::make_unique<ofxiPhoneKeyboard>(x, y, w, h);
  keyboard->setBgColor(255, 255, 255, 255);
  keyboard->setFontColor(0, 0, 0, 255);
  keyboard->setFontSize(26);
  keyboard->setVisible(true);
}

int tavoKeyboard::setPosition(lua_State* L) {
  // Position and size change only the field's rectangle, in the same units the constructor takes.
  const int x = checkInt(L, 2), y = checkInt(L, 3);
  keyboard->setPosition(x, y);
  return 0;
}

int tavoKeyboard::setSize(lua_State* L) {
  const int w = checkInt(L, 2), h = checkInt(L, 3);
  keyboard->setSize(w, h);
  return 0;
}

int tavoKeyboard::setVisible(lua_State* L) {
  // Only the boolean false hides: absent, true, 0 or anything else shows.
  keyboard->setVisible(!(lua_isboolean(L, 2) && !lua_toboolean(L, 2)));
  return 0;
}

int tavoKeyboard::setBgColor(lua_State* L) {
  const int r = checkInt(L, 2), g = checkInt(L, 3), b = checkInt(L, 4);
  // Alpha is optional: setBgColor(10, 20, 30) gives an opaque colour with alpha 255.
  keyboard->setBgColor(r, g, b, optInt(L, 5, 255));
  return 0;
}

int tavoKeyboard::setFontSize(lua_State* L) {
  keyboard->setFontSize(checkInt(L, 2));
  return 0;
}

int tavoKeyboard::setFontColor(lua_State* L) {
  const int r = checkInt(L, 2), g = checkInt(L, 3), b = checkInt(L, 4);
  // The font colour follows the same rule, with alpha defaulting to 255.
  keyboard->setFontColor(r, g, b, optInt(L, 5, 255));
  return 0;
}

int tavoKeyboard::setText(lua_State* L) {
  std::size_t len = 0;
  const char* text = checkString(L, 2, &len);
  // The length is passed on, so text holding zero bytes reaches the field whole.
  keyboard->setText(std::string(text, len));
  return 0;
}

int tavoKeyboard::getText(lua_State* L) {
  const std::string text = keyboard->getLabelText();
  // Pushed with its length, so getText returns such text unchanged.
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

int tavoKeyboard::openKeyboard(lua_State* L) {
  keyboard->openKeyboard();
  return 0;
}

int tavoKeyboard::isKeyboardShowing(lua_State* L) {
  // Reports the field's own state, not whether openKeyboard was called.
  lua_pushboolean(L, keyboard->isKeyboardShowing());
  return 1;
}

int tavoKeyboard::updateOrientation(lua_State* L) {
  keyboard->updateOrientation();
  return 0;
}
