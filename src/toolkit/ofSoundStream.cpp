#include "toolkit/ofSoundStream.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "toolkit/ofLog.h"

namespace {
struct Stream {
  SDL_AudioDeviceID device = 0;
  ofBaseApp* app = nullptr;
  int channels = 2;
  int bufferSize = 512;
  std::vector<float> buffer;  // one whole app buffer; SDL may ask for other sizes
  std::size_t readPos = 0;
  int setups = 0;
};
// Never destroyed: the audio thread may still be filling when static
// destructors run.
Stream& stream = *new Stream;
std::mutex streamMutex;

// However the process ends (a script's os.exit included), the device is
// closed, and SDL's audio thread stopped, before anything it uses is torn
// down: these run before the destructors of statics made earlier.
void closeAtExit() { ofSoundStreamClose(); }
void closeAtExitOnce() {
  static const bool registered = [] {
    std::atexit(closeAtExit);
    std::at_quick_exit(closeAtExit);
    return true;
  }();
  (void)registered;
}

void fill(void*, Uint8* out, int len) {
  auto* dst = reinterpret_cast<float*>(out);
  std::size_t wanted = static_cast<std::size_t>(len) / sizeof(float);
  while (wanted > 0) {
    if (stream.readPos >= stream.buffer.size()) {
      std::fill(stream.buffer.begin(), stream.buffer.end(), 0.f);
      if (stream.app) stream.app->audioRequested(stream.buffer.data(), stream.bufferSize, stream.channels);
      stream.readPos = 0;
    }
    std::size_t n = std::min(wanted, stream.buffer.size() - stream.readPos);
    std::memcpy(dst, stream.buffer.data() + stream.readPos, n * sizeof(float));
    stream.readPos += n;
    dst += n;
    wanted -= n;
  }
}

SDL_AudioDeviceID openDevice(int channels, int sampleRate, int bufferSize) {
  SDL_AudioSpec want{}, have{};
  want.freq = sampleRate;
  want.format = AUDIO_F32SYS;
  want.channels = static_cast<Uint8>(channels);
  want.samples = static_cast<Uint16>(bufferSize);
  want.callback = fill;
  return SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
}
}  // namespace

void ofSoundStreamSetup(int nOutputChannels, int nInputChannels, ofBaseApp* app, int sampleRate,
                        int bufferSize, int nBuffers) {
  (void)nInputChannels;  // no input on this platform
  (void)nBuffers;        // SDL keeps its own queue depth
  ofSoundStreamClose();
  closeAtExitOnce();
  std::lock_guard<std::mutex> guard(streamMutex);
  if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    ofLogWarning(std::string("sound: no audio driver (") + SDL_GetError() + "), using dummy");
    SDL_AudioInit("dummy");
  }
  stream.app = app;
  stream.channels = nOutputChannels;
  stream.bufferSize = bufferSize;
  stream.buffer.assign(static_cast<std::size_t>(bufferSize) * nOutputChannels, 0.f);
  stream.readPos = stream.buffer.size();
  stream.device = openDevice(nOutputChannels, sampleRate, bufferSize);
  if (stream.device == 0) {
    ofLog(OF_LOG_WARNING, std::string("sound: could not open audio device (") + SDL_GetError() +
                              "), using dummy driver");
    SDL_AudioQuit();
    SDL_AudioInit("dummy");
    stream.device = openDevice(nOutputChannels, sampleRate, bufferSize);
  }
  if (stream.device == 0) {
    ofLogError(std::string("sound: no output at all: ") + SDL_GetError());
    return;
  }
  ++stream.setups;
  SDL_PauseAudioDevice(stream.device, 0);
}

void ofSoundStreamClose() {
  std::lock_guard<std::mutex> guard(streamMutex);
  if (stream.device != 0) {
    SDL_CloseAudioDevice(stream.device);
    stream.device = 0;
  }
}

bool ofSoundStreamIsOpen() {
  std::lock_guard<std::mutex> guard(streamMutex);
  return stream.device != 0;
}

int ofSoundStreamSetupCount() {
  std::lock_guard<std::mutex> guard(streamMutex);
  return stream.setups;
}
