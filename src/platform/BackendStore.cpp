/*
 * Holds the parts that every store shares: random identifiers from OpenSSL, the one-by-one default
 * for saveAll, and the text of failures.
 */
#include "platform/BackendStore.h"

#include <openssl/rand.h>

bool randomObjectId(std::string& id) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  id.clear();
  // Draws 16 bytes at a time until ten characters are kept, because some bytes are discarded.
  while (id.size() < 10) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
    for (unsigned char b : bytes) {
      if (b >= 248) continue;  // 248 = 4 * 62: keeps every character equally likely
      id += alphabet[b % 62];
      if (id.size() == 10) break;
    }
  }
  return true;
}

void BackendStore::saveAll(const std::vector<BackendObject*>& objects, std::vector<BackendError>& errors) {
  errors.clear();
  // Errors come back in the same order as the objects, one per object.
  for (BackendObject* object : objects) errors.push_back(save(*object));
}

const char* backendReason(int code) {
  if (code == BackendError::kTimeout) return "Request Timeout";
  if (code == BackendError::kConnectionFailed) return "Connection Failed";
  return "";
}

std::string BackendError::userInfo() const {
  std::string escaped;
  for (char c : message) {
    // Quotes and backslashes are escaped so the message stays inside the quoted error field.
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return "{code = " + std::to_string(code) + "; error = \"" + escaped + "\";}";
}
