/*
 * Checks the SDL sound stream: it opens with a Counter app as the callback target, waits for
 * callbacks and then closes. Counter's fields are atomic because the audio thread writes them
 * while the test thread polls.
 */
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Headless.h"
#include "toolkit/ofMain.h"

namespace {
struct Counter : ofBaseApp {
  std::atomic<int> calls{0};
  std::atomic<int> lastSize{0};
  std::atomic<int> lastChannels{0};
  void audioRequested(float* out, int bufferSize, int nChannels) override {
    // Zeros all bufferSize × nChannels interleaved samples so the device plays silence.
    for (int i = 0; i < bufferSize * nChannels; ++i) out[i] = 0.f;
    lastSize = bufferSize;
    lastChannels = nChannels;
    ++calls;
  }
};
}  // namespace

// With no sound card the dummy driver runs the callback on its own thread.
TEST(SoundStream, OpensAndCallsBackWithWholeBuffers) {
  tavotest::Headless::instance();
  Counter app;
  int setupsBefore = ofSoundStreamSetupCount();
  ofSoundStreamSetup(2, 0, &app, 22050, 512, 4);
  ASSERT_TRUE(ofSoundStreamIsOpen());
  EXPECT_EQ(ofSoundStreamSetupCount(), setupsBefore + 1);
  // Polls up to 200 × 10 ms, about 2 s, and stops once two callbacks have run.
  for (int i = 0; i < 200 && app.calls.load() < 2; ++i) SDL_Delay(10);
  ofSoundStreamClose();
  EXPECT_GE(app.calls.load(), 2);
  EXPECT_EQ(app.lastSize.load(), 512);
  EXPECT_EQ(app.lastChannels.load(), 2);
  EXPECT_FALSE(ofSoundStreamIsOpen());
}
