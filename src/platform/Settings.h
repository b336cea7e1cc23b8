#pragma once
#include <string>

// Service keys and salts are settings, never constants in the source: an
// environment variable wins, else a line "NAME=value" of "settings.conf" in
// the documents folder as loadSettingsFile read it; empty when neither gives
// one. Safe from any thread.
std::string settingValue(const std::string& name);

// Reads "settings.conf" of the documents folder, once at start-up after the
// folder is chosen; forgets what an earlier call read. Only a regular file of
// at most 1 MiB is read, opened without blocking: anything else is refused
// with one line naming it, and the environment alone is used. A missing file
// is no file. A leading UTF-8 byte order mark, carriage returns at line ends
// and spaces and tabs around names and values are ignored; lines without "="
// are skipped; the first line of a name counts.
void loadSettingsFile();
