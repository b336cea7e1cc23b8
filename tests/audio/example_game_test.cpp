// The example game's sound: its level pack's sample loaded at start-up, and a
// touch that changes the drone's pitch and plays the sample.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>

#include "Headless.h"
#include "PdTestSupport.h"
#include "app/testApp.h"
#include "platform/Documents.h"
#include "toolkit/ofSoundStream.h"

using pdtest::Recorder;
using tavotest::CaptureFd;
using tavotest::Headless;

namespace {

struct Measure {
  double hz = 0;     // from sign changes of the left channel
  double peak = 0;
};

// Runs `buffers` callbacks and measures what came out.
Measure listen(int buffers) {
  std::vector<float> out(512 * 2);
  long crossings = 0, frames = 0;
  Measure m;
  for (int b = 0; b < buffers; ++b) {
    pdtest::engine().audioOut(out.data(), 512, 2);
    for (int i = 0; i < 512; ++i) {
      const float s = out[std::size_t(i) * 2];
      m.peak = std::max(m.peak, double(std::fabs(s)));
      if (i > 0 && (s < 0) != (out[std::size_t(i - 1) * 2] < 0)) ++crossings;
    }
    frames += 511;
  }
  m.hz = crossings / 2.0 / frames * 22050;
  return m;
}

TEST(ExampleGame, ATouchChangesThePitchAndPlaysTheSampleFromTheLevelPack) {
  const std::string data = std::getenv("TAVO_EXAMPLE_DATA") ? std::getenv("TAVO_EXAMPLE_DATA")
                                                             : TAVO_SOURCE_DIR "/data";
  tavotest::TempDir docs;
  setDocumentsDirectory(docs.path());
  ofSetDataPathRoot(data);
  static testApp* app = new testApp;  // lives on, as in the program

  CaptureFd out(1);
  Headless::instance().start(app);
  ofSoundStreamClose();  // this test drives the sound callback itself
  const std::string startup = out.text();
  EXPECT_NE(startup.find("file exists: level_pack/blip.wav\n"), std::string::npos) << startup;

  // The sample, as libsndfile reads it, is in the patch's array.
  SF_INFO info{};
  SNDFILE* f = sf_open((data + "/world_packs/level_pack/blip.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  std::vector<float> blip(static_cast<std::size_t>(info.frames));
  sf_readf_float(f, blip.data(), info.frames);
  sf_close(f);
  std::vector<float> array;
  ASSERT_TRUE(pdtest::engine().readArray("blip", array));
  EXPECT_EQ(array, blip);

  // The drone alone: A3.
  Measure before = listen(40);
  EXPECT_NEAR(before.hz, 220, 15);
  EXPECT_LE(before.peak, 0.1001);

  // A touch at the right edge, bottom: the next "toOF" bang sends the trigger.
  Recorder rec({"fromOF"});
  Headless::instance().mouseDown(1000, 767);
  Headless::instance().frame();
  Headless::instance().mouseUp(1000, 767);
  Headless::instance().frame();
  Measure blipPlaying = listen(12);  // the metro bangs every 250 ms
  EXPECT_EQ(rec.items(), std::vector<std::string>{"fromOF: monoMode 68 0.799219 0"});
  EXPECT_GT(blipPlaying.peak, 0.15);  // the sample on top of the drone

  listen(24);                  // until the sample has ended
  Measure after = listen(40);  // G#4 now
  EXPECT_NEAR(after.hz, 415.3, 20);
  EXPECT_LE(after.peak, 0.1001);

  Headless::instance().finish();
  // The program's patch stays out of the other tests' way.
  pdtest::engine().sendMessage("pd-main_audio.pd", "menuclose", [] {
    pd::List force;
    force.addFloat(1);
    return force;
  }());
  // The program never closes its main state; the test does, so every script
  // object's release runs (the bridge lets go of Pd) and the leak checker
  // sees what is left.
  ofxiPhoneAlerts().removeListener(app);
  ofEvents().clearAll();
  tavotest::closeMainState(app->engine.L);
}

}  // namespace
