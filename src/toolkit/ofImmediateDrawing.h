#pragma once
// Immediate drawing shows over the renderer's picture. The renderer clears the
// window before it puts its frame there, so immediate drawing made while a
// script callback runs is not drawn at once: each draw is recorded with its
// data and the state it would have drawn with (matrices, colour, blending,
// texture), and the run loop replays the frame's recording on the window once
// the picture is there. The window then holds what the same calls give drawn
// straight on top of the picture, in every blend mode. A frame without
// immediate drawing records nothing and replays nothing.
#include <GL/gl.h>

#include <cstdint>

struct ofClientArrays;

// Open while a script callback runs: immediate drawing made meanwhile is
// recorded for the frame's replay. Nests.
class ofImmediateCapture {
 public:
  ofImmediateCapture();
  ~ofImmediateCapture();
  ofImmediateCapture(const ofImmediateCapture&) = delete;
  ofImmediateCapture& operator=(const ofImmediateCapture&) = delete;
};

// True while a capture is open: immediate draws go to the recording.
bool ofImmediateRecording();

// Records one draw (ofDrawClientArrays does, inside a capture): its points,
// texture coordinates and colours are copied; the state is read from GL where
// the draw does not give it.
void ofRecordImmediateDraw(const ofClientArrays& draw);

// For clearing calls (ofClear, ofBackground): inside a capture the frame's
// recording so far is dropped and true is returned; the clear colour, already
// set by the caller, stays in force for the renderer's own clear, so a
// background shows behind the sprites as it always has. Outside a capture:
// false, and the caller clears the bound framebuffer.
bool ofImmediateWipe();

// Called by the run loop once the frame's picture is on the window: replays
// the recording on framebuffer 0, then drops it. Every GL state it changes is
// put back. Without a recording it does nothing at all.
void ofReplayImmediateDrawing();

// Drops the recording and deletes the textures it kept (at exit).
void ofReleaseImmediateDrawing();

// True when the recording still draws from the texture: it must keep its
// pixels until the replay.
bool ofImmediateDrawsFrom(GLuint texture);

// For the texture book: a texture the recording still draws from is deleted
// after the replay instead of now. True when the deletion was taken over.
bool ofImmediateDeferTextureDeletion(GLuint texture);

// What the recording has done since the process started.
struct ofImmediateDrawingStats {
  uint64_t recorded = 0;   // draws recorded
  uint64_t replays = 0;    // frames replayed
  uint64_t drawCalls = 0;  // GL draw calls the replays made (consecutive draws in one state share one)
  uint64_t wipes = 0;      // recordings dropped by a clear inside a callback
};
ofImmediateDrawingStats ofGetImmediateDrawingStats();
// True when draws wait for the replay.
bool ofImmediateDrawingPending();
