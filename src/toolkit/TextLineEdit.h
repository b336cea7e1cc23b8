#pragma once
// The editing model of a one-line text field: the text as code points, the
// caret between them, and the input method's composition (text being composed,
// shown at the caret but not yet part of the text). No GL, no SDL: the field
// feeds it what the keyboard and the input method produce.
#include <cstddef>
#include <string>
#include <string_view>

class TextLineEdit {
 public:
  // Replaces the text (UTF-8; a broken sequence becomes U+FFFD); the caret
  // goes to its end and any composition is dropped.
  void setText(std::string_view utf8);
  std::string text() const;  // UTF-8
  const std::u32string& codePoints() const { return text_; }
  std::size_t caret() const { return caret_; }

  // Typed or committed text, inserted at the caret, which moves past it.
  // Line breaks and other control characters are not part of a line: dropped.
  void insert(std::string_view utf8);
  // Pasted text: its first line only, inserted as typed, and of a longer
  // line its first kMaxPasteBytes at most, cut before the character that
  // would pass them. True when the line was cut.
  bool paste(std::string_view utf8);
  static constexpr std::size_t kMaxPasteBytes = 1u << 20;

  // The input method's composition and its cursor (in code points, clamped);
  // empty text ends the composition.
  void setComposition(std::string_view utf8, int cursor);
  const std::u32string& composition() const { return composition_; }
  std::size_t compositionCursor() const { return compositionCursor_; }
  bool composing() const { return !composition_.empty(); }
  void clearComposition();

  // Editing keys, one code point at a time. They return whether anything
  // changed; while composing they belong to the input method and do nothing.
  bool backspace();
  bool deleteForward();
  bool left();
  bool right();
  bool home();
  bool end();

  // Decodes UTF-8 into code points (a broken sequence becomes U+FFFD) and back.
  static std::u32string decode(std::string_view utf8);
  static std::string encode(std::u32string_view text);

 private:
  std::u32string text_;
  std::size_t caret_ = 0;
  std::u32string composition_;
  std::size_t compositionCursor_ = 0;
};
