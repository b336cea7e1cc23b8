/*
 * Starts one Pd engine that every test in the process shares, then wraps it in helpers that open
 * patches, record what Pd sends back and run Lua with the tavoPd binding. engine() does the
 * one-time set-up on its first call, and process, OpenPatch and Recorder all go through it, so
 * whichever of them runs first starts Pd.
 */
#include "PdTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "LuaChunk.h"
#include "audio/pavsoundfiler.h"
#include "audio/tavoPd.h"

namespace pdtest {

ofxPd& engine() {
  static ofxPd* pd = [] {
    ofxPd* p = pdInstance();
    // A failed init ends the process, since no Pd test can run without the engine.
    if (!p->init(2, 0, 22050, 8)) std::abort();
    p->lock();
    pavsoundfiler_setup();
    p->unlock();
    p->dspOn();
    return p;
  }();
  return *pd;
}

void process(int buffers, int frames) {
  std::vector<float> out(static_cast<std::size_t>(frames) * 2);
  for (int i = 0; i < buffers; ++i) engine().audioOut(out.data(), frames, 2);
}

OpenPatch::OpenPatch(const std::string& name) {
  const char* data = std::getenv("TAVO_TEST_DATA");
  // TAVO_TEST_DATA replaces the compiled-in tests/data folder. Either way the name is looked up
  // under pd/, so "osc_bang.pd" becomes <root>/pd/osc_bang.pd.
  patch_ = engine().openPatch(std::string(data ? data : TAVO_SOURCE_DIR "/tests/data") + "/pd/" + name);
}

OpenPatch::~OpenPatch() { engine().closePatch(patch_); }

Recorder::Recorder(std::vector<std::string> sources) {
  engine().addListener(*this);
  for (const auto& s : sources) {
    engine().addSource(s);
    engine().subscribe(*this, s);
  }
}

Recorder::~Recorder() { engine().unsubscribeAll(*this); }

void Recorder::print(const std::string& line) {
  // Pd may call back on a different thread from the one the test reads on, so every access to the
  // three vectors takes m_.
  std::lock_guard<std::mutex> g(m_);
  prints_.push_back(line);
}

void Recorder::receiveBang(const std::string& source) {
  std::lock_guard<std::mutex> g(m_);
  items_.push_back(source + ": bang");
}

void Recorder::receiveFloat(const std::string& source, float value) {
  std::lock_guard<std::mutex> g(m_);
  char buf[64];
  // %g keeps the text short: 3.0 prints as "3" and 0.7992188 as "0.799219".
  std::snprintf(buf, sizeof buf, "%g", double(value));
  items_.push_back(source + ": " + buf);
  floats_.emplace_back(source, value);
}

void Recorder::receiveList(const std::string& source, const pd::List& list) {
  std::lock_guard<std::mutex> g(m_);
  items_.push_back(source + ": " + text(list));
}

std::vector<std::string> Recorder::items() {
  std::lock_guard<std::mutex> g(m_);
  return items_;
}

std::vector<std::string> Recorder::prints() {
  std::lock_guard<std::mutex> g(m_);
  return prints_;
}

std::vector<float> Recorder::floats(const std::string& source) {
  std::lock_guard<std::mutex> g(m_);
  std::vector<float> out;
  for (auto& [s, v] : floats_)
    if (s == source) out.push_back(v);
  return out;
}

void Recorder::clear() {
  std::lock_guard<std::mutex> g(m_);
  items_.clear();
  prints_.clear();
  floats_.clear();
}

std::string text(const pd::List& list) {
  std::string s = list.toString();
  // An empty list gives an empty string and is left as it is.
  if (!s.empty()) s.pop_back();  // the blank after the last element
  return s;
}

Lua::Lua() {
  L = luaL_newstate();
  luaL_openlibs(L);
  ScriptBinding<tavoPd>::Register(L);
}

Lua::~Lua() { lua_close(L); }

std::string Lua::run(const std::string& code) { return tavotest::runChunk(L, code, 0, tavotest::kCodeAsName); }

double Lua::number(const std::string& expr) { return tavotest::chunkNumber(L, expr); }

}  // namespace pdtest
