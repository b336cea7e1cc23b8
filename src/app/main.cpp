#include <cstdio>
#include <filesystem>
#include <string>

#include "app/RandomSeed.h"
#include "app/testApp.h"
#include "platform/CommandLine.h"
#include "platform/Documents.h"
#include "platform/ServiceClients.h"
#include "platform/Settings.h"
#include "toolkit/ofMain.h"
#include "toolkit/ofMath.h"

namespace {
// data/ beside the executable, else ./data.
std::string defaultDataDir() {
  const std::filesystem::path folder = executableFolder();
  std::error_code ec;
  if (!folder.empty() && std::filesystem::is_directory(folder / "data", ec)) return (folder / "data").string();
  return "data";
}
}  // namespace

int main(int argc, char** argv) {
  // Every line reaches a pipe as it is written.
  setvbuf(stdout, nullptr, _IOLBF, 0);

  CommandLine cl;
  std::string error;
  if (!parseCommandLine(argc, argv, cl, error)) {
    std::fprintf(stderr, "tavo: %s\n%s\n", error.c_str(), commandLineUsage());
    return 2;
  }
  if (cl.help) {
    std::printf("%s\n", commandLineUsage());
    return 0;
  }
  std::error_code ec;
  std::string data = cl.dataDir.empty() ? defaultDataDir() : cl.dataDir;
  auto absData = std::filesystem::absolute(data, ec);
  const std::string root = ec ? data : absData.lexically_normal().string();
  // Without its main script there is no game to run: say so rather than run black.
  if (!std::filesystem::is_directory(root, ec)) {
    std::fprintf(stderr, "tavo: no data folder at %s\n", root.c_str());
    return 2;
  }
  const auto mainScript = std::filesystem::path(root) / "veldorin_" / "core.lua";
  if (!std::filesystem::is_regular_file(mainScript, ec)) {
    std::fprintf(stderr, "tavo: no game in %s: %s is missing\n", root.c_str(), mainScript.c_str());
    return 2;
  }
  ofSetDataPathRoot(root);
  if (!cl.documentsDir.empty()) setDocumentsDirectory(cl.documentsDir);
  loadSettingsFile();
  ofSeedRandom(startupRandomSeed());  // after the documents folder: its settings file may fix the seed
  ofGetRunSettings().headless = cl.headless;
  ofGetRunSettings().maxFrames = cl.frames;

  auto* window = new ofAppSDLWindow();
  window->enableDepthBuffer();
  window->enableRetinaSupport();
  ofSetupOpenGL(window, 1024, 768, OF_FULLSCREEN);
  ofRunApp(new testApp());
  finishServiceClients(std::chrono::seconds(2));
  return 0;
}
