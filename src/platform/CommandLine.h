#pragma once
#include <filesystem>
#include <string>

// The platform's command line: tavo [--headless] [--frames N] [--documents DIR] [DATA_DIR]
// (or tavo --help)
struct CommandLine {
  bool help = false;  // --help: print the usage line and stop
  bool headless = false;
  long frames = -1;
  std::string documentsDir;  // empty: the default documents folder
  std::string dataDir;       // empty: data/ beside the executable, else ./data
};

// Parses argv; false with a one-line reason in error on bad arguments.
bool parseCommandLine(int argc, char** argv, CommandLine& out, std::string& error);
const char* commandLineUsage();

// The folder the running program's executable is in; empty when it cannot be read.
std::filesystem::path executableFolder();
