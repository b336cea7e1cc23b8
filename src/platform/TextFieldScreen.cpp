/*
 * One screen object, made on first use, draws the toolkit's fields, routes window events to them
 * and reports itself finished once no field is left.
 */
#include "platform/TextFieldScreen.h"

#include <memory>

#include "platform/Screens.h"
#include "toolkit/ofxiPhoneKeyboard.h"

namespace {
class FieldScreen : public PlatformScreen {
 public:
  void draw(ScreenPainter&) override { ofxiPhoneKeyboard::drawFields(); }
  bool modal() const override { return false; }
  bool windowEvent(const SDL_Event& e) override { return ofxiPhoneKeyboard::handleFieldEvent(e); }
  bool finished(uint64_t) override { return ofxiPhoneKeyboard::fields().empty(); }
};

std::shared_ptr<FieldScreen>& fieldScreen() {
  // Never deleted, so every call presents the same object.
  static auto* screen = new std::shared_ptr<FieldScreen>(std::make_shared<FieldScreen>());
  return *screen;
}
}  // namespace

void presentTextFieldScreen() { screens::present(fieldScreen()); }
