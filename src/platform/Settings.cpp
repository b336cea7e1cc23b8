#include "platform/Settings.h"

#include <cstdlib>
#include <fstream>

#include "platform/Documents.h"

std::string settingValue(const std::string& name) {
  if (const char* env = std::getenv(name.c_str()); env && *env) return env;
  std::ifstream in(documentsDirectory() + "/settings.conf");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == '=')
      return line.substr(name.size() + 1);
  }
  return {};
}
