/*
 * Classifies a help URL by its scheme, the text before the first colon, compared case-sensitively;
 * a URL with no colon is allowed.
 */
#include "platform/HelpLinks.h"

namespace {
std::string_view trimSlashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}
}  // namespace

HelpLinkDecision decideHelpLink(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return {};
  const std::string_view scheme = url.substr(0, colon);
  const std::string_view rest = url.substr(colon + 1);

  if (scheme == "plb") {
    // The text between the first and the second colon, as one word of the link.
    std::string_view word = trimSlashes(rest.substr(0, rest.find(':')));
    word = word.substr(0, word.find('/'));
    if (word == "exitBrowser") return {HelpLinkDecision::Close, {}};
    return {};
  }
  if (scheme == "safari") return {HelpLinkDecision::OpenOutside, "http:" + std::string(rest)};
  return {};
}
