#pragma once
// What a help page's navigation does, decided from its URL alone:
// - "plb" links whose first path component is "exitBrowser" close the view;
// - "safari" links open "http:" + everything after the first colon outside
//   the program (so "safari://host:8080/p" opens "http://host:8080/p");
// - every other URL (other "plb" links included) loads in the view.
#include <string>
#include <string_view>

struct HelpLinkDecision {
  enum Action { Allow, Close, OpenOutside };
  Action action = Allow;
  std::string address;  // OpenOutside: what to open
};

HelpLinkDecision decideHelpLink(std::string_view url);
