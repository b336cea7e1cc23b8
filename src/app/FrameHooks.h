#pragma once
#include "script/ofxTavo.h"

// The script host as start-up sets it up: the renderer (its shaders and frame
// buffer) before the Lua state, the core classes, and the frame's steps after
// the script's own: the component list after tavo.update, the renderer after
// tavo.draw.
void setupScriptHost(ofxTavo& engine);

// Points the toolkit's run loop at the platform layer: its screens take input
// before the game and draw after the frame, the web views work before the
// update, and a text field puts up the fields' screen.
void hookRunLoop();
