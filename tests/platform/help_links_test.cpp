// Where a help page's link goes, decided from its URL alone.
#include <gtest/gtest.h>

#include "platform/HelpLinks.h"

namespace {
struct Case {
  const char* url;
  HelpLinkDecision::Action action;
  const char* address;  // OpenOutside only
};

const Case kCases[] = {
    // The three exit forms, and what only looks like one.
    {"plb:exitBrowser", HelpLinkDecision::Close, ""},
    {"plb://exitBrowser/", HelpLinkDecision::Close, ""},
    {"plb://exitBrowser/more", HelpLinkDecision::Close, ""},
    {"plb:///exitBrowser//", HelpLinkDecision::Close, ""},
    {"plb://exitBrowser:80/x", HelpLinkDecision::Close, ""},
    {"plb://other/exitBrowser", HelpLinkDecision::Allow, ""},
    {"plb://exitBrowserX", HelpLinkDecision::Allow, ""},
    {"plb://ExitBrowser", HelpLinkDecision::Allow, ""},
    {"plb:", HelpLinkDecision::Allow, ""},
    {"plb", HelpLinkDecision::Allow, ""},
    // Outside links keep everything after the first colon: host, port, path, query.
    {"safari://example.org/page", HelpLinkDecision::OpenOutside, "http://example.org/page"},
    {"safari://host:8080/p?q=a:b", HelpLinkDecision::OpenOutside, "http://host:8080/p?q=a:b"},
    {"safari:", HelpLinkDecision::OpenOutside, "http:"},
    // Everything else loads in the view.
    {"http://127.0.0.1:9/", HelpLinkDecision::Allow, ""},
    {"https://example.org/", HelpLinkDecision::Allow, ""},
    {"file:///data/help/page.html#part2", HelpLinkDecision::Allow, ""},
    {"about:blank", HelpLinkDecision::Allow, ""},
    {"mailto:someone@example.org", HelpLinkDecision::Allow, ""},
    {"no colon at all", HelpLinkDecision::Allow, ""},
    {"", HelpLinkDecision::Allow, ""},
    {"xplb:exitBrowser", HelpLinkDecision::Allow, ""},
};
}  // namespace

TEST(HelpLinks, DecisionTable) {
  for (const Case& c : kCases) {
    const HelpLinkDecision d = decideHelpLink(c.url);
    EXPECT_EQ(d.action, c.action) << c.url;
    EXPECT_EQ(d.address, c.address) << c.url;
  }
}
