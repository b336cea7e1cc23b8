// The match wire format: frames cut from any chunking, strict records,
// hellos, and the UTF-8 test that decides between text and nil.
#include "platform/MatchWire.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace matchwire;

namespace {

// Writes v as four big-endian bytes, e.g. 0x00010203 gives 00 01 02 03, the order a frame length
// uses.
std::string be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16 & 0xff), char(v >> 8 & 0xff), char(v & 0xff)};
}
// Builds one record entry by hand: a two-byte big-endian key length, the key, a four-byte
// big-endian value length, the value; entry("data", "x") is 00 04 "data" 00 00 00 01 "x", 11
// bytes.
std::string entry(const std::string& key, const std::string& value) {
  return std::string{char(key.size() >> 8), char(key.size() & 0xff)} + key + be32(uint32_t(value.size())) + value;
}

TEST(MatchWire, RecordsRoundTripAndMessagesHoldTheWholeText) {
  // Values may hold zero bytes or be empty and still come back equal.
  const Record r = {{"hello", "1"}, {"player", "G:00"}, {"alias", std::string("a\0b", 3)}, {"data", ""}};
  Record back;
  ASSERT_TRUE(decodeRecord(encodeRecord(r), back));
  EXPECT_EQ(back, r);
  // Zero bytes decode to a record with no entries.
  EXPECT_TRUE(decodeRecord("", back));
  EXPECT_TRUE(back.empty());

  // 11 bytes, 2 for ü, and kMaxTextBytes - 13 x's make exactly the text cap, so a full-size
  // message is shown to fit a frame.
  const std::string text = std::string("zero\0bytes ", 11) + "ü" + std::string(kMaxTextBytes - 13, 'x');
  ASSERT_EQ(text.size(), kMaxTextBytes);
  const std::string f = messageFrame(text);
  EXPECT_EQ(f, frame(encodeRecord({{"data", text}})));
  FrameDecoder d;
  d.feed(f.data(), f.size());
  std::string payload;
  ASSERT_EQ(d.next(payload), FrameDecoder::Status::frame);
  ASSERT_TRUE(decodeRecord(payload, back));
  ASSERT_NE(field(back, "data"), nullptr);
  EXPECT_EQ(*field(back, "data"), text);
  // An absent key gives null, not an empty string.
  EXPECT_EQ(field(back, "other"), nullptr);
}

TEST(MatchWire, AnythingButExactlyARecordIsRefused) {
  const std::string good = entry("data", "x");
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"cut key length", good + std::string(1, '\0')},
      {"empty key", entry("", "x")},
      {"cut key", std::string("\x00\x05" "da", 4)},
      {"cut value length", std::string("\x00\x04" "data\x00\x00", 8)},
      {"cut value", good.substr(0, good.size() - 1)},
      {"value longer than the record", std::string("\x00\x04" "data", 6) + be32(0xffffffffu) + "x"},
      {"key with a space", entry("da ta", "x")},
      {"key with a control byte", entry("da\nta", "x")},
      {"key twice", good + entry("data", "y")},
      {"trailing byte", good + "z"},
  };
  for (const auto& [what, bytes] : cases) {
    Record r;
    EXPECT_FALSE(decodeRecord(bytes, r)) << what;
  }
}

TEST(MatchWire, FramesComeOutWholeFromAnyChunking) {
  std::vector<std::string> payloads = {"", "a", std::string(70000 / 2, 'b'), encodeRecord({{"data", "hi"}})};
  std::string stream;
  for (const auto& p : payloads) stream += frame(p);
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    FrameDecoder d;
    std::vector<std::string> got;
    std::size_t at = 0;
    while (at < stream.size()) {
      // Seed 7 makes the chunking repeatable; the first ten rounds feed 1 to 3 bytes at a time so
      // frame headers split, later rounds up to 9000.
      const std::size_t n = std::min<std::size_t>(stream.size() - at, 1 + rng() % (round < 10 ? 3 : 9000));
      d.feed(stream.data() + at, n);
      at += n;
      std::string p;
      while (d.next(p) == FrameDecoder::Status::frame) got.push_back(p);
    }
    EXPECT_EQ(got, payloads) << round;
    // Nothing may be left buffered once the last frame is taken.
    EXPECT_EQ(d.buffered(), 0u);
  }
}

TEST(MatchWire, ALengthOverTheCapBreaksTheStreamForGood) {
  FrameDecoder d;
  const std::string over = be32(uint32_t(kMaxFrameBytes + 1));
  d.feed(over.data(), 3);
  std::string p;
  // Three of the four length bytes are not yet a length.
  EXPECT_EQ(d.next(p), FrameDecoder::Status::needMore);
  d.feed(over.data() + 3, 1);
  EXPECT_EQ(d.next(p), FrameDecoder::Status::broken);
  const std::string fine = frame("x");
  d.feed(fine.data(), fine.size());
  // Once broken, a later valid frame is still refused: the stream does not recover.
  EXPECT_EQ(d.next(p), FrameDecoder::Status::broken);

  FrameDecoder atCap;
  const std::string max = frame(std::string(kMaxFrameBytes, 'm'));
  atCap.feed(max.data(), max.size());
  // A payload of exactly kMaxFrameBytes is allowed, so the cap is inclusive.
  EXPECT_EQ(atCap.next(p), FrameDecoder::Status::frame);
}

TEST(MatchWire, HellosOfOurVersionWithAPlayerAreValid) {
  Record r;
  Hello h;
  std::string why;
  std::string f = helloFrame("G:1", "Zoë");
  // substr(4) drops the four-byte length prefix that frame() puts ahead of the record.
  ASSERT_TRUE(decodeRecord(f.substr(4), r));
  ASSERT_TRUE(readHello(r, h, why)) << why;
  EXPECT_EQ(h.playerId, "G:1");
  EXPECT_EQ(h.alias, "Zoë");

  const std::vector<std::pair<const char*, Record>> bad = {
      {"data first", {{"data", "hi"}}},
      {"other version", {{"hello", "2"}, {"player", "G:1"}}},
      {"no player", {{"hello", "1"}, {"alias", "a"}}},
      {"empty player", {{"hello", "1"}, {"player", ""}}},
      {"long player", {{"hello", "1"}, {"player", std::string(kMaxPlayerIdBytes + 1, 'p')}}},
      {"long alias", {{"hello", "1"}, {"player", "G:1"}, {"alias", std::string(kMaxAliasBytes + 1, 'a')}}},
  };
  for (const auto& [what, record] : bad) {
    why.clear();
    // Each refusal must also give a reason in why.
    EXPECT_FALSE(readHello(record, h, why)) << what;
    EXPECT_FALSE(why.empty()) << what;
  }
}

TEST(MatchWire, Utf8IsCheckedStrictly) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {std::string("a\0b", 3), true},
      {"ü€😀", true},
      {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
      {"\xc3", false},              // cut
      {"\xc0\xaf", false},          // overlong
      {"\xe0\x80\xaf", false},      // overlong
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xff", false},
      {"\x80", false},
      {"a\xe2\x82", false},
  };
  for (const auto& [bytes, ok] : cases) EXPECT_EQ(isUtf8(bytes), ok) << testing::PrintToString(bytes);
}

}  // namespace
