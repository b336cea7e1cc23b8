/*
 * Keeps a one-line field's text as UTF-32 code points, converting from and to UTF-8 at every entry
 * and exit. Inserts, pastes and compositions drop control characters, but setText keeps them.
 * Editing keys move or erase one code point and refuse while a composition shows.
 */
#include "toolkit/TextLineEdit.h"

#include <algorithm>

namespace {
constexpr char32_t kReplacement = 0xfffd;

// C0 controls, DEL and the C1 range U+0080 to U+009F; this strips tabs and line breaks from
// inserted text.
bool isControl(char32_t c) { return c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0); }

// The length of the sequence a lead byte starts and its payload bits; 0 for a
// byte that cannot start one.
int sequenceLength(unsigned char b) {
  if (b < 0x80) return 1;
  // Leads 0xc0 and 0xc1 could only start overlong two-byte forms, and 0xf5 up would pass U+10FFFF,
  // so they give 0.
  if (b >= 0xc2 && b <= 0xdf) return 2;
  if (b >= 0xe0 && b <= 0xef) return 3;
  if (b >= 0xf0 && b <= 0xf4) return 4;
  return 0;
}
}  // namespace

std::u32string TextLineEdit::decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int len = sequenceLength(b);
    if (len == 1) {
      out.push_back(b);
      ++i;
      continue;
    }
    // Keeps the lead's payload bits: five for two bytes, four for three, three for four; with len
    // 0 the value is later discarded as not ok.
    char32_t cp = len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
    int got = 1;
    // Collects continuation bytes until the sequence is complete, the input ends or another byte
    // appears; E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    while (len > 0 && got < len && i + got < s.size() &&
           (static_cast<unsigned char>(s[i + got]) & 0xc0) == 0x80) {
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + got]) & 0x3f);
      ++got;
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    const bool ok = len > 0 && got == len && !(len == 3 && cp < 0x800) && !(len == 4 && cp < 0x10000) &&
                    !(cp >= 0xd800 && cp <= 0xdfff) && cp <= 0x10ffff;
    out.push_back(ok ? cp : kReplacement);
    // A broken sequence consumes only the bytes read, so the byte that stopped it starts the next
    // character; a bad lead advances one byte.
    i += std::max(got, 1);
  }
  return out;
}

// Picks the byte count from the value: U+00E9 gives 0xc3 then 0xa9.
std::string TextLineEdit::encode(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      out.push_back(char(0xc0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
      out.push_back(char(0xe0 | (c >> 12)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3f)));
      out.push_back(char(0x80 | (c & 0x3f)));
    } else {
      out.push_back(char(0xf0 | (c >> 18)));
      out.push_back(char(0x80 | ((c >> 12) & 0x3f)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3f)));
      out.push_back(char(0x80 | (c & 0x3f)));
    }
  }
  return out;
}

void TextLineEdit::setText(std::string_view utf8) {
  text_ = decode(utf8);
  caret_ = text_.size();
  clearComposition();
}

std::string TextLineEdit::text() const { return encode(text_); }

void TextLineEdit::insert(std::string_view utf8) {
  std::u32string add = decode(utf8);
  add.erase(std::remove_if(add.begin(), add.end(), isControl), add.end());
  text_.insert(caret_, add);
  caret_ += add.size();
}

bool TextLineEdit::paste(std::string_view utf8) {
  // Without a break find_first_of gives npos, and substr keeps the whole string.
  std::string_view line = utf8.substr(0, utf8.find_first_of("\r\n"));
  const bool cut = line.size() > kMaxPasteBytes;
  if (cut) {
    // Back to the lead byte of the character at the bound (a well-formed
    // sequence has at most three bytes after its lead).
    std::size_t end = kMaxPasteBytes;
    // Steps back over at most three continuation bytes so the cut lands on a lead byte; the byte
    // at index end is the first dropped.
    for (int k = 0; k < 3 && end > 0 && (static_cast<unsigned char>(line[end]) & 0xc0) == 0x80; ++k) --end;
    line = line.substr(0, end);
  }
  insert(line);
  return cut;
}

void TextLineEdit::setComposition(std::string_view utf8, int cursor) {
  composition_ = decode(utf8);
  composition_.erase(std::remove_if(composition_.begin(), composition_.end(), isControl), composition_.end());
  // A negative cursor becomes 0; one past the end becomes the composition's length.
  compositionCursor_ = std::min<std::size_t>(std::size_t(std::max(cursor, 0)), composition_.size());
}

void TextLineEdit::clearComposition() {
  composition_.clear();
  compositionCursor_ = 0;
}

bool TextLineEdit::backspace() {
  if (composing() || caret_ == 0) return false;
  text_.erase(--caret_, 1);
  return true;
}

bool TextLineEdit::deleteForward() {
  if (composing() || caret_ >= text_.size()) return false;
  text_.erase(caret_, 1);
  return true;
}

bool TextLineEdit::left() {
  if (composing() || caret_ == 0) return false;
  --caret_;
  return true;
}

bool TextLineEdit::right() {
  if (composing() || caret_ >= text_.size()) return false;
  ++caret_;
  return true;
}

bool TextLineEdit::home() {
  if (composing() || caret_ == 0) return false;
  caret_ = 0;
  return true;
}

bool TextLineEdit::end() {
  if (composing() || caret_ == text_.size()) return false;
  caret_ = text_.size();
  return true;
}
