#pragma once
#include <string>

// The documents folder: the one place the game writes. Set from the command
// line, else $XDG_DATA_HOME/tavo/Documents/ (or ~/.local/share/tavo/Documents/).
void setDocumentsDirectory(const std::string& dir);
// The folder, created when missing, with no trailing slash (like the platform's
// path lookup before a component is appended).
std::string documentsDirectory();
// The folder joined with "/" the way the path-joining call joins a component.
std::string documentsPathWithSlash();
