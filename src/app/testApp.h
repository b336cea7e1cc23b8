#pragma once
#include "script/ofxTavo.h"
#include "toolkit/ofBaseApp.h"

class ofxPd;

// The application object: runs start-up once, forwards sound buffers to Pd
// and reacts to focus and rotation. Frames go to the script host directly.
class testApp : public ofxiPhoneApp {
 public:
  ofxTavo engine;
  ofxPd* pd = nullptr;
  bool audioInterrupted = false;
  int ticksPerBuffer = 8;

  void audioReceived(float* input, int bufferSize, int nChannels) override;
  void setup() override;
  void update() override {}
  void draw() override {}
  void exit() override {}
  void lostFocus() override;
  void gotFocus() override;
  void gotMemoryWarning() override {}
  void touchDown(ofTouchEventArgs&) override {}
  void touchMoved(ofTouchEventArgs&) override {}
  void touchUp(ofTouchEventArgs&) override {}
  void touchDoubleTap(ofTouchEventArgs&) override {}
  void touchCancelled(ofTouchEventArgs&) override {}
  void deviceOrientationChanged(int newOrientation) override;
  void audioRequested(float* output, int bufferSize, int nChannels) override;

  static constexpr int kSampleRate = 22050;

 private:
  void openSoundStream();
  void mountContent();
};
