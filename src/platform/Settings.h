#pragma once
#include <string>

// Service keys and salts are settings, never constants in the source: an
// environment variable wins, else a line "NAME=value" in "settings.conf" in
// the documents folder; empty when neither gives one.
std::string settingValue(const std::string& name);
