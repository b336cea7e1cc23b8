#pragma once
#include <string>
#include <string_view>

// Text handed to the platform layer is UTF-8: every byte sequence that is not
// well-formed UTF-8 (stray continuation bytes, overlong forms, surrogates,
// code points past U+10FFFF, cut-off sequences) becomes U+FFFD, one for each
// maximal ill-formed part, so a conversion never leaves a hole.
std::string validUtf8(std::string_view bytes);
