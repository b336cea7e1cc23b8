/*
 * Encodes and decodes the match wire format. encodeRecord flattens key/value pairs into a payload,
 * frame and its helpers put a length in front of that payload, and FrameDecoder cuts frames back
 * out of a byte stream. decodeRecord checks that a payload is exactly a record, and readHello then
 * checks the first record a peer sends. All integers are big-endian: put16/put32 write them and
 * get16/get32 read them.
 */
#include "platform/MatchWire.h"

namespace matchwire {
namespace {

// Writes the low 16 bits, high byte first: for example, 300 becomes the bytes 0x01, 0x2C.
void put16(std::string& out, std::size_t v) {
  out += char((v >> 8) & 0xff);
  out += char(v & 0xff);
}
void put32(std::string& out, std::size_t v) {
  out += char((v >> 24) & 0xff);
  out += char((v >> 16) & 0xff);
  out += char((v >> 8) & 0xff);
  out += char(v & 0xff);
}
// The bytes are read as unsigned so that a byte of 0x80 or more is not sign-extended into the
// upper bits.
uint32_t get32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return uint32_t(u[0]) << 24 | uint32_t(u[1]) << 16 | uint32_t(u[2]) << 8 | uint32_t(u[3]);
}
uint16_t get16(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return uint16_t(u[0] << 8 | u[1]);
}

}  // namespace

std::string encodeRecord(const Record& record) {
  std::string out;
  std::size_t size = 0;
  // Each entry has 6 header bytes (2 for the key length, 4 for the value length), so one reserve
  // covers the whole record.
  for (const auto& [k, v] : record) size += 6 + k.size() + v.size();
  out.reserve(size);
  for (const auto& [k, v] : record) {
    put16(out, k.size());
    out += k;
    put32(out, v.size());
    out += v;
  }
  return out;
}

// Decodes into a local record and moves it into out only on success, so out is unchanged whenever
// false is returned. An empty payload gives an empty record.
bool decodeRecord(std::string_view p, Record& out) {
  Record record;
  std::size_t at = 0;
  while (at < p.size()) {
    if (p.size() - at < 2) return false;
    const std::size_t klen = get16(p.data() + at);
    at += 2;
    if (klen == 0 || klen > 255 || p.size() - at < klen) return false;
    std::string key(p.substr(at, klen));
    for (unsigned char c : key)
      if (c < 0x21 || c > 0x7e) return false;
    // A key already seen in this record rejects the whole record; the linear search makes this
    // check quadratic in the number of entries.
    if (field(record, key)) return false;
    at += klen;
    if (p.size() - at < 4) return false;
    const std::size_t vlen = get32(p.data() + at);
    at += 4;
    if (p.size() - at < vlen) return false;
    record.emplace_back(std::move(key), std::string(p.substr(at, vlen)));
    at += vlen;
  }
  out = std::move(record);
  return true;
}

const std::string* field(const Record& record, std::string_view key) {
  for (const auto& [k, v] : record)
    if (k == key) return &v;
  return nullptr;
}

std::string frame(std::string_view payload) {
  std::string out;
  out.reserve(4 + payload.size());
  put32(out, payload.size());
  out += payload;
  return out;
}

std::string helloFrame(const std::string& playerId, const std::string& alias) {
  return frame(encodeRecord({{"hello", kVersion}, {"player", playerId}, {"alias", alias}}));
}

std::string messageFrame(std::string_view text) {
  // Built in place: a message is the hot path.
  std::string out;
  // For the text "hi" the payload is 2 + 4 + 4 + 2 = 12 bytes, the same bytes that
  // frame(encodeRecord({{"data", text}})) gives.
  out.reserve(4 + 2 + 4 + 4 + text.size());
  put32(out, 2 + 4 + 4 + text.size());
  put16(out, 4);
  out += "data";
  put32(out, text.size());
  out += text;
  return out;
}

bool readHello(const Record& record, Hello& out, std::string& why) {
  const std::string* version = field(record, "hello");
  const std::string* player = field(record, "player");
  const std::string* alias = field(record, "alias");
  if (!version) {
    why = "the first record is not a hello";
    return false;
  }
  if (*version != kVersion) {
    why = "hello of another version (" + version->substr(0, 16) + ")";
    return false;
  }
  if (!player || player->empty() || player->size() > kMaxPlayerIdBytes) {
    why = "hello without a usable player identifier";
    return false;
  }
  if (alias && alias->size() > kMaxAliasBytes) {
    why = "hello with an alias that is too long";
    return false;
  }
  out.playerId = *player;
  out.alias = alias ? *alias : std::string();
  return true;
}

bool isUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    uint32_t cp;
    if (c >= 0xc2 && c <= 0xdf) len = 2, cp = c & 0x1f;
    else if (c >= 0xe0 && c <= 0xef) len = 3, cp = c & 0x0f;
    else if (c >= 0xf0 && c <= 0xf4) len = 4, cp = c & 0x07;
    else return false;
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xc0) != 0x80) return false;
      cp = cp << 6 | (p[i + k] & 0x3f);
    }
    // For example, C3 A9 gives cp = 0x3 << 6 | 0x29 = 0xE9 and passes, while E0 80 80 gives 0 and
    // is rejected as an overlong form.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) || (cp >= 0xd800 && cp <= 0xdfff))
      return false;
    i += len;
  }
  return true;
}

void FrameDecoder::feed(const char* data, std::size_t size) {
  if (broken_ || size == 0) return;
  // The consumed prefix is dropped once it is at least half the buffer, so erasing costs no more
  // than appending did. With 100 bytes held and pos_ at 60, those 60 bytes go before the new data
  // is appended.
  if (pos_ > 0 && pos_ >= buf_.size() / 2) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  buf_.append(data, size);
}

FrameDecoder::Status FrameDecoder::next(std::string& payload) {
  if (broken_) return Status::broken;
  const std::size_t have = buf_.size() - pos_;
  if (have < 4) return Status::needMore;
  const std::size_t len = get32(buf_.data() + pos_);
  // The length is checked before waiting for the body, so an oversized declared length fails at
  // once instead of being buffered. feed ignores all input after this.
  if (len > kMaxFrameBytes) {
    broken_ = true;
    buf_.clear();
    pos_ = 0;
    return Status::broken;
  }
  if (have - 4 < len) return Status::needMore;
  payload.assign(buf_, pos_ + 4, len);
  pos_ += 4 + len;
  if (pos_ == buf_.size()) {
    buf_.clear();
    pos_ = 0;
  }
  return Status::frame;
}

}  // namespace matchwire
