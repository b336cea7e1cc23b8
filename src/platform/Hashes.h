#pragma once
// Hashes of the platform layer, computed with OpenSSL.
#include <string>
#include <string_view>

// The MD5 digest of the bytes as 32 lowercase hexadecimal digits.
std::string md5Hex(std::string_view bytes);
