/*
 * Computes MD5 with OpenSSL's one-shot EVP_Digest and prints each digest byte as two lowercase hex
 * digits; a failed digest call gives an empty string.
 */
#include "platform/Hashes.h"

#include <openssl/evp.h>

#include <cstdio>

std::string md5Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr) != 1) return {};
  std::string hex;
  hex.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}
