#pragma once
// FreeType as the fonts use it.
#include <ft2build.h>
#include FT_FREETYPE_H

// Creates a FreeType library whose TrueType driver hints with the version 35
// interpreter. Newer FreeType releases default to version 40, which gives
// other pixel metrics (DejaVu Sans at 24: "A" 22 instead of 21 pixels wide);
// every library the fonts make comes from here, so drawn text and the metrics
// scripts read agree. Returns FT_Init_FreeType's error; on success the caller
// owns the library.
FT_Error ofFreeTypeInit(FT_Library* library);

// The library and the face of one load, released (face first) when the scope
// ends, whichever way the load ends.
struct ofFreeTypeSession {
  FT_Library library = nullptr;
  FT_Face face = nullptr;

  ofFreeTypeSession() = default;
  ~ofFreeTypeSession();
  ofFreeTypeSession(const ofFreeTypeSession&) = delete;
  ofFreeTypeSession& operator=(const ofFreeTypeSession&) = delete;
};
