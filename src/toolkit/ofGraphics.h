#pragma once

void ofEnableAlphaBlending();
void ofDisableAlphaBlending();
void ofViewport(float x, float y, float width, float height, bool invertY = true);
void ofBackground(int r, int g, int b, int a = 255);
