#include "toolkit/ofFreeType.h"

#include FT_MODULE_H

FT_Error ofFreeTypeInit(FT_Library* library) {
  const FT_Error error = FT_Init_FreeType(library);
  if (error) return error;
  // Set before any face exists; a FreeType built without the property keeps
  // its own interpreter, which is all that can be done there.
  FT_UInt version = 35;
  FT_Property_Set(*library, "truetype", "interpreter-version", &version);
  return 0;
}

ofFreeTypeSession::~ofFreeTypeSession() {
  if (face) FT_Done_Face(face);
  if (library) FT_Done_FreeType(library);
}
