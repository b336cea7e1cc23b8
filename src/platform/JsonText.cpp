/*
 * Serializes an FValue tree to JSON by recursion. jsonText starts write, which switches on the
 * value's kind, recurses into arrays and dictionaries, and writes every string through jsonString.
 * keyText gives dictionary keys their text and falls back on write for keys that are not strings,
 * numbers or booleans.
 */
#include "platform/JsonText.h"

#include <cmath>
#include <cstdio>

namespace {
// Declared ahead because keyText and write call each other.
void write(std::string& out, const FValue& v);

std::string keyText(const FValue& k) {
  switch (k.kind()) {
    case FValue::Kind::String:
      return k.asString();
    case FValue::Kind::Number:
      return numberText(k.asNumber());
    case FValue::Kind::Bool:
      return k.asBool() ? "true" : "false";
    default: {
      std::string s;
      // A key that is not a scalar becomes its full JSON text, so the array key [1,2] is written
      // as the string "[1,2]".
      write(s, k);
      return s;
    }
  }
}

void write(std::string& out, const FValue& v) {
  switch (v.kind()) {
    case FValue::Kind::Bool:
      out += v.asBool() ? "true" : "false";
      return;
    case FValue::Kind::Number:
      out += std::isfinite(v.asNumber()) ? numberText(v.asNumber()) : "null";
      return;
    case FValue::Kind::Date:
      out += std::isfinite(v.asDate()) ? numberText(v.asDate()) : "null";
      return;
    case FValue::Kind::String:
      out += jsonString(v.asString());
      return;
    case FValue::Kind::Array: {
      out += '[';
      const char* sep = "";
      for (const auto& e : v.asArray()) {
        out += sep;
        write(out, e);
        sep = ",";
      }
      out += ']';
      return;
    }
    case FValue::Kind::Dictionary: {
      // Keys by their text; a later key with the same text replaces the value.
      std::vector<std::pair<std::string, const FValue*>> pairs;
      // The linear search keeps each text at its first position but with its last value. Keys 1
      // and "1", in that order, give one "1" entry holding the second value.
      for (const auto& [k, val] : v.asDictionary()) {
        std::string text = keyText(k);
        bool replaced = false;
        for (auto& p : pairs)
          if (p.first == text) {
            p.second = &val;
            replaced = true;
            break;
          }
        if (!replaced) pairs.emplace_back(std::move(text), &val);
      }
      out += '{';
      const char* sep = "";
      for (const auto& [text, val] : pairs) {
        out += sep;
        out += jsonString(text);
        out += ':';
        write(out, *val);
        sep = ",";
      }
      out += '}';
      return;
    }
    default:
      out += "null";
      return;
  }
}
}  // namespace

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string jsonText(const FValue& value) {
  std::string out;
  write(out, value);
  return out;
}
