#pragma once
// The wire format between the two ends of a match (our own; no device joins).
//
// Frame:  4-byte big-endian payload length, then the payload (at most
//         kMaxFrameBytes).
// Record: the payload: entries until its end, each a 2-byte big-endian key
//         length (1 to 255), the key (printable ASCII, no key twice), a 4-byte
//         big-endian value length and the value bytes. A record must be
//         exactly its entries: nothing cut, nothing left over.
// Hello:  the first record each end sends: "hello" = kVersion, "player" =
//         the player identifier (1 to 256 bytes), "alias" (up to 1024 bytes).
// Message: a record holding the whole text under "data" (at most
//         kMaxTextBytes); a record without "data" carries nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace matchwire {

constexpr std::size_t kMaxTextBytes = 64 * 1024;
constexpr std::size_t kMaxFrameBytes = kMaxTextBytes + 1024;
constexpr std::size_t kMaxPlayerIdBytes = 256;
constexpr std::size_t kMaxAliasBytes = 1024;
inline constexpr const char kVersion[] = "1";

using Record = std::vector<std::pair<std::string, std::string>>;

std::string encodeRecord(const Record& record);
// False for anything that is not exactly a record.
bool decodeRecord(std::string_view payload, Record& out);
// The value under key, or null.
const std::string* field(const Record& record, std::string_view key);

// The payload with its length in front.
std::string frame(std::string_view payload);
std::string helloFrame(const std::string& playerId, const std::string& alias);
// The caller keeps text within kMaxTextBytes.
std::string messageFrame(std::string_view text);

struct Hello {
  std::string playerId;
  std::string alias;
};
// A valid hello of our version; why says what is wrong otherwise.
bool readHello(const Record& record, Hello& out, std::string& why);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isUtf8(std::string_view bytes);

// Cuts frames out of a byte stream fed in pieces of any size.
class FrameDecoder {
 public:
  enum class Status { frame, needMore, broken };

  void feed(const char* data, std::size_t size);
  // The next whole payload; broken (for good) when a length is over the cap.
  Status next(std::string& payload);
  std::size_t buffered() const { return buf_.size() - pos_; }

 private:
  std::string buf_;
  std::size_t pos_ = 0;
  bool broken_ = false;
};

}  // namespace matchwire
