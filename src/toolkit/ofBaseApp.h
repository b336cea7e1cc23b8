#pragma once
#include "toolkit/ofEvents.h"

class ofBaseSoundInput {
 public:
  virtual ~ofBaseSoundInput() = default;
  virtual void audioReceived(float* input, int bufferSize, int nChannels) {}
};

class ofBaseSoundOutput {
 public:
  virtual ~ofBaseSoundOutput() = default;
  virtual void audioRequested(float* output, int bufferSize, int nChannels) {}
};

class ofBaseApp : public ofBaseSoundInput, public ofBaseSoundOutput {
 public:
  ~ofBaseApp() override = default;
  virtual void setup() {}
  virtual void update() {}
  virtual void draw() {}
  virtual void exit() {}
  virtual void keyPressed(int key) {}
  virtual void keyReleased(int key) {}
};

// Touches as the toolkit's multi-touch listener receives them.
class ofxMultiTouchListener {
 public:
  virtual ~ofxMultiTouchListener() = default;
  virtual void touchDown(ofTouchEventArgs& touch) {}
  virtual void touchMoved(ofTouchEventArgs& touch) {}
  virtual void touchUp(ofTouchEventArgs& touch) {}
  virtual void touchDoubleTap(ofTouchEventArgs& touch) {}
  virtual void touchCancelled(ofTouchEventArgs& touch) {}
};

// Platform alerts: focus, memory and orientation. On the desktop, window focus
// and minimise/restore arrive as focus loss and regain.
class ofxiPhoneAlertsListener {
 public:
  virtual ~ofxiPhoneAlertsListener() = default;
  virtual void lostFocus() {}
  virtual void gotFocus() {}
  virtual void gotMemoryWarning() {}
  virtual void deviceOrientationChanged(int newOrientation) {}
};

// The application base class that the runtime's application object derives from.
class ofxiPhoneApp : public ofBaseApp, public ofxiPhoneAlertsListener, public ofxMultiTouchListener {};
