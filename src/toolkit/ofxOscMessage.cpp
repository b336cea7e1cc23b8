/*
 * Stores an OSC message's address, sender and variant arguments, and reads arguments back by
 * index. Each getter goes through argAt for the bounds check, then tries the exact type. Next it
 * tries the conversions it allows, logging a warning, or else logs an error and returns 0 or an
 * empty string.
 */
#include "toolkit/ofxOscMessage.h"

#include <cstdio>
#include <cstring>

#include "toolkit/ofLog.h"
#include "toolkit/ofTruncate.h"

namespace {
// Indexed by the variant's alternative index, so the order must match Arg: int32_t, int64_t,
// float, std::string.
const char* const kTypeNames[] = {"int32", "int64", "float", "string"};

// printf "%f": six decimals; a huge float needs up to 47 characters.
std::string sixDecimals(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  return text;
}

void converted(int index, const ofxOscMessage::Arg& arg, const char* readAs) {
  ofLogWarning("ofxOscMessage: argument " + std::to_string(index) + " is " + kTypeNames[arg.index()] + ", read as " +
               readAs);
}

void refused(int index, const ofxOscMessage::Arg& arg, const char* readAs) {
  ofLogError("ofxOscMessage: argument " + std::to_string(index) + " is " + kTypeNames[arg.index()] +
             ", cannot be read as " + readAs);
}
}  // namespace

void ofxOscMessage::clear() {
  address_.clear();
  args_.clear();
  remoteHost_.clear();
  // The sender is cleared too, so a reused message carries no stale endpoint.
  remotePort_ = 0;
}

void ofxOscMessage::setRemoteEndpoint(const std::string& host, int port) {
  remoteHost_ = host;
  remotePort_ = port;
}

const ofxOscMessage::Arg* ofxOscMessage::argAt(int index, const char* readAs) const {
  // Negative and too-large indices both miss. A null readAs suppresses the error line, which
  // getArgTypeName relies on.
  if (index >= 0 && index < getNumArgs()) return &args_[static_cast<std::size_t>(index)];
  if (readAs)
    ofLogError("ofxOscMessage: index " + std::to_string(index) + " out of bounds (" + std::to_string(getNumArgs()) +
               " arguments), read as " + readAs);
  return nullptr;
}

std::string ofxOscMessage::getArgTypeName(int index) const {
  const Arg* a = argAt(index, nullptr);
  return a ? kTypeNames[a->index()] : "INDEX OUT OF BOUNDS";
}

int32_t ofxOscMessage::getArgAsInt32(int index) const {
  const Arg* a = argAt(index, "int32");
  if (!a) return 0;
  if (const auto* v = std::get_if<int32_t>(a)) return *v;
  if (const auto* f = std::get_if<float>(a)) {
    converted(index, *a, "int32");
    // Truncates toward zero and saturates: 3.9f gives 3, -3.9f gives -3, 1e10f gives the int
    // maximum, and NaN gives 0.
    return truncToInt(*f);
  }
  refused(index, *a, "int32");
  return 0;
}

float ofxOscMessage::getArgAsFloat(int index) const {
  const Arg* a = argAt(index, "float");
  if (!a) return 0.f;
  if (const auto* f = std::get_if<float>(a)) return *f;
  if (const auto* v = std::get_if<int32_t>(a)) {
    converted(index, *a, "float");
    // Large values round to the nearest float: 16777217 becomes 16777216.
    return static_cast<float>(*v);
  }
  refused(index, *a, "float");
  return 0.f;
}

std::string ofxOscMessage::getArgAsString(int index) const {
  const Arg* a = argAt(index, "string");
  if (!a) return {};
  if (const auto* s = std::get_if<std::string>(a)) return *s;
  if (const auto* v = std::get_if<int32_t>(a)) {
    converted(index, *a, "string");
    char text[16];
    // 16 bytes hold any int32 in decimal; -2147483648 is 11 characters plus the terminator.
    std::snprintf(text, sizeof text, "%i", *v);
    return text;
  }
  if (const auto* f = std::get_if<float>(a)) {
    converted(index, *a, "string");
    // For example, 1.5f gives "1.500000".
    return sixDecimals(*f);
  }
  refused(index, *a, "string");
  return {};
}

bool ofxOscMessage::sameContent(const ofxOscMessage& other) const {
  if (address_ != other.address_ || args_.size() != other.args_.size()) return false;
  for (std::size_t i = 0; i < args_.size(); ++i) {
    const Arg& a = args_[i];
    const Arg& b = other.args_[i];
    // Different alternatives never match, so int32 1 and float 1.0f are unequal.
    if (a.index() != b.index()) return false;
    if (const auto* f = std::get_if<float>(&a)) {
      // A bit comparison makes NaN equal to itself, but 0.0f and -0.0f differ.
      if (std::memcmp(f, &std::get<float>(b), sizeof(float)) != 0) return false;
    } else if (a != b) {
      return false;
    }
  }
  return true;
}
