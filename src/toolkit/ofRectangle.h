#pragma once

// An axis-aligned rectangle in pixels: top left corner and size.
struct ofRectangle {
  float x = 0, y = 0, width = 0, height = 0;
};
