#pragma once
// The test process's one Pd engine and small helpers around it.
#include <lua.hpp>

#include <mutex>
#include <string>
#include <vector>

#include "toolkit/ofxPd.h"

namespace pdtest {

// pdInstance(), initialised once per process like the application does it:
// 2 outputs, no input, 22050 Hz, 8 ticks per buffer, "pavsoundfiler", DSP on.
ofxPd& engine();

// Runs `buffers` sound callbacks of `frames` frames on the calling thread.
void process(int buffers, int frames = 512);

// A test patch of tests/data/pd, open while the object lives.
class OpenPatch {
 public:
  explicit OpenPatch(const std::string& name);
  ~OpenPatch();
  bool ok() const { return patch_.isValid(); }

 private:
  pd::Patch patch_;
};

// Whatever reaches the subscribed sources, from any thread.
class Recorder : public ofxPdListener {
 public:
  explicit Recorder(std::vector<std::string> sources = {});
  ~Recorder() override;

  void print(const std::string& line) override;
  void receiveBang(const std::string& source) override;
  void receiveFloat(const std::string& source, float value) override;
  void receiveList(const std::string& source, const pd::List& list) override;

  // Each received item as text: "source: bang", "source: 3", "source: monoMode 1 2 0".
  std::vector<std::string> items();
  std::vector<std::string> prints();
  std::vector<float> floats(const std::string& source);
  void clear();

 private:
  std::mutex m_;
  std::vector<std::string> items_, prints_;
  std::vector<std::pair<std::string, float>> floats_;
};

// "monoMode 1 2 0" style text of a list.
std::string text(const pd::List& list);

// A fresh Lua state with tavoPd registered; closing it collects the objects.
class Lua {
 public:
  Lua();
  ~Lua();
  // Runs a chunk; returns "" or the error text.
  std::string run(const std::string& code);
  // Runs a chunk that returns one number.
  double number(const std::string& expr);
  lua_State* L = nullptr;
};

}  // namespace pdtest
