#pragma once
#include <string>

#include "toolkit/ofImage.h"

// A toolkit image that can be read through the virtual file system, so that
// images inside mounted content packs load like loose files.
class PFileImage : public ofImage_<unsigned char> {
 public:
  // Decodes the file into the image's pixels (RGB or RGBA order, top row
  // first). A file that is missing or cannot be read leaves the image as it
  // was, silently; one that cannot be decoded prints why.
  void loadFromPhysFS(std::string path);
};
