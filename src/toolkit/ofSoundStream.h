#pragma once
#include "toolkit/ofBaseApp.h"

// Opens (or reopens) the sound output over SDL audio: float samples, interleaved.
// The app's audioRequested is called on SDL's audio thread with bufferSize frames.
// When the device cannot be opened the dummy driver takes its place.
void ofSoundStreamSetup(int nOutputChannels, int nInputChannels, ofBaseApp* app, int sampleRate,
                        int bufferSize, int nBuffers);
void ofSoundStreamClose();
bool ofSoundStreamIsOpen();
// How many times the stream has been opened since the process started.
int ofSoundStreamSetupCount();
