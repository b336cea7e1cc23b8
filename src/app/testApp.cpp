/*
 * Runs the game's application. setup brings up the service clients, the Pd engine and its sound
 * stream, the script host with both class lists, the content file tree and the Pd patch, and last
 * of all runs the main script. The audio callbacks pass buffers straight to Pd. Losing focus marks
 * audio as interrupted and calls tavo.exit. Gaining focus reopens the sound stream only if it was
 * interrupted, then calls tavo.gotFocus.
 */
#include "app/testApp.h"

#include <lua.hpp>
#include <physfs.h>

#include <cstdio>
#include <cstdlib>

#include "app/ClassLists.h"
#include "app/FrameHooks.h"
#include "audio/pavsoundfiler.h"
#include "audio/tavoPd.h"
#include "platform/Documents.h"
#include "platform/ServiceClients.h"
#include "render/ParticleSystem.h"
#include "script/StateSetup.h"
#include "toolkit/ofMain.h"
#include "toolkit/ofxPd.h"

namespace {
void say(const char* fmt, const std::string& text) {
  std::printf(fmt, text.c_str());
  std::fflush(stdout);
}

std::string physfsError() { return PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()); }
}  // namespace

void testApp::audioReceived(float* input, int bufferSize, int nChannels) {
  pd->audioIn(input, bufferSize, nChannels);
}

void testApp::audioRequested(float* output, int bufferSize, int nChannels) {
  pd->audioOut(output, bufferSize, nChannels);
}

void testApp::openSoundStream() {
  // The buffer size is Pd's block size times ticksPerBuffer, so setup must set ticksPerBuffer
  // before the first call. With a 64-frame block and 8 ticks, that is 512 frames.
  ofSoundStreamSetup(2, 0, this, kSampleRate, ofxPd::blockSize() * ticksPerBuffer, 4);
}

void testApp::setup() {
  hookRunLoop();  // the platform's screens and web views join the frames
  ofxiPhoneSetOrientation(3);
  audioInterrupted = false;

  startServiceClients();

  const uint64_t t0 = ofGetElapsedTimeMillis();
  std::printf("start time: %llu\n", static_cast<unsigned long long>(t0));
  std::fflush(stdout);

  ofRegisterTouchEvents(this);
  ofxiPhoneAlerts().addListener(this);

  ticksPerBuffer = 8;
  pd = pdInstance();
  // If Pd cannot start, the process ends with status 1, since the patch and the audio callbacks
  // below all need the engine.
  if (!pd->init(2, 0, kSampleRate, ticksPerBuffer)) {
    ofLogError("Could not init pd");
    std::exit(1);
  }
  // pavsoundfiler_setup runs under Pd's lock, and DSP is switched on before the sound stream
  // opens.
  pd->lock();
  pavsoundfiler_setup();
  pd->unlock();
  pd->dspOn();

  openSoundStream();
  std::printf("loaded soundstream: %llu\n", static_cast<unsigned long long>(ofGetElapsedTimeMillis() - t0));
  std::fflush(stdout);

  // registerAppClasses uses engine.L, so it must follow the host's set-up, which registers the
  // core classes.
  setupScriptHost(engine);
  registerAppClasses(engine.L);

  mountContent();

  pd->openPatch(ofToDataPath("veldorin_/pd_audio/main_audio.pd", true));

  // openCurlModule works on the Lua state, so it runs under the host's state lock.
  engine.stateLock->lock();
  openCurlModule(engine.L);
  engine.stateLock->unlock();

  say("%s\n", engine.executeFile("veldorin_/core.lua"));
  std::printf("loaded tavo: %llu\n", static_cast<unsigned long long>(ofGetElapsedTimeMillis() - t0));
  std::fflush(stdout);

  if (ofGetWidth() > 768) particleDrawScale = 2.0f;
}

void testApp::mountContent() {
  if (PHYSFS_isInit()) PHYSFS_deinit();  // a fresh tree when set up again (tests)
  PHYSFS_init(nullptr);

  const std::string packs = ofToDataPath("world_packs/", true);
  ofDirectory archives;
  archives.allowExt("zip");
  archives.listDir(packs);
  // Archives are appended to the search path at the root, so an earlier archive wins over a later
  // one for the same file name.
  for (std::size_t i = 0; i < archives.size(); ++i) {
    std::string path = archives.getFile(i).getAbsolutePath();
    say("mounting: %s\n", path);
    if (!PHYSFS_mount(path.c_str(), "", 1)) say("error mounting: %s\n", physfsError());
  }

  ofDirectory folders;
  folders.listDir(packs);
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (!folders.isDirectory(i)) continue;
    const ofFile& f = folders.getFile(i);
    std::string path = f.getAbsolutePath();
    say("mounting: %s\n", path);
    // Folders are prepended (last argument 0) under their own base name. Their files appear as
    // name/..., and each later folder is searched before the ones mounted before it.
    if (!PHYSFS_mount(path.c_str(), f.getBaseName().c_str(), 0)) say("error mounting: %s\n", physfsError());
  }

  // Nothing is written before these, so a failure names the folder.
  const std::string docs = documentsPathWithSlash();
  // The documents folder is prepended at the root, so its files are searched ahead of every pack
  // for the same path.
  if (!PHYSFS_mount(docs.c_str(), "", 0)) say("error mounting: %s\n", docs + ": " + physfsError());
  if (!PHYSFS_setWriteDir(docs.c_str())) say("error setting write directory: %s\n", docs + ": " + physfsError());
}

void testApp::lostFocus() {
  audioInterrupted = true;
  engine.executeString("tavo.exit()");
}

void testApp::gotFocus() {
  if (audioInterrupted) openSoundStream();
  engine.executeString("tavo.gotFocus()");
}

void testApp::deviceOrientationChanged(int newOrientation) {
  // Only orientations 3 and 4 are applied; any other value is just printed.
  if (newOrientation == 3 || newOrientation == 4) ofxiPhoneSetOrientation(newOrientation);
  std::printf("orientation changed: %d\n", newOrientation);
  std::fflush(stdout);
}
