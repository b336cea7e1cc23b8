#pragma once
// Opening a URL outside the program: the desktop's opener (xdg-open) is
// started with the URL as one argument of an argument array (posix_spawnp, no
// shell), for http, https and mailto URLs only. Without a display the URL is
// only written to the system log. Main thread or any other: nothing here
// waits for the opener.
//
//   openUrlOutside("https://example.org/a b")  // opens https://example.org/a%20b
//
// Used by the player services' openUrl and the help view's outside links.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The URL as it will be opened: text up to a NUL, bytes that cannot stand in
// a URL (controls, space, non-ASCII, "<>\^`{|} and a % that starts no
// escape) percent-escaped. Empty when its scheme is not http, https or mailto
// (in any case) or it has none.
std::string urlForOpening(std::string_view text);

// Opens it (or logs it when there is no display). False, with a system-log
// line, when the URL is refused or the opener cannot be started.
bool openUrlOutside(std::string_view text);

// Tests: while set, each URL that would be opened (with or without a display)
// goes to the recorder instead; an empty function puts the real opener back.
void setUrlRecorderForTesting(std::function<void(const std::string& url)> recorder);

// Starts the program (found on PATH) with the arguments, argv[0] its name; a
// thread reaps it when it ends. False with the reason when it cannot start.
bool spawnDetached(const std::vector<std::string>& argv, std::string& why);
