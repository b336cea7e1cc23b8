#include "render/tavoPVRtoSpriteSheet.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "render/tavoSpriteSheet.h"
#include "toolkit/ofLog.h"
#include "toolkit/ofTexture.h"

const char tavoPVRtoSpriteSheet::className[] = "tavoPVRtoSpriteSheet";

const ScriptBinding<tavoPVRtoSpriteSheet>::MemberEntry tavoPVRtoSpriteSheet::methods[] = {
    {"load", &tavoPVRtoSpriteSheet::load},
    {nullptr, nullptr},
};

tavoPVRtoSpriteSheet::tavoPVRtoSpriteSheet(lua_State*) {}

tavoPVRtoSpriteSheet::~tavoPVRtoSpriteSheet() {
  std::printf("removed pvr tex\n");
  std::fflush(stdout);
}

int tavoPVRtoSpriteSheet::load(lua_State* L) {
  tavoSpriteSheet* sheet = ScriptBinding<tavoSpriteSheet>::check(L, 2);
  std::size_t length = 0;
  const char* path = checkString(L, 3, &length);

  // A path with a zero byte inside would name another file than the script's.
  std::unique_ptr<PVRTexture> loaded;
  std::string why = "the path holds a zero byte";
  if (std::strlen(path) == length) loaded = PVRTexture::initWithContentsOfFile(std::string(path, length), &why);
  if (!loaded) ofLogError(std::string("tavoPVRtoSpriteSheet: could not load ") + path + ": " + why);
  pvrTexture = std::move(loaded);

  // The sheet's texture shares the name through the name book: it takes a
  // count on the new name and gives back the one it held, so whichever of the
  // sheet and this loader goes last deletes the GL texture.
  ofTextureData& data = sheet->getTexture().getTextureData();
  const GLuint name = pvrTexture ? pvrTexture->name() : 0;
  ofTexture::retain(name);
  ofTexture::release(data.textureID);
  data.textureID = name;
  if (!pvrTexture) {
    data.width = data.height = 0;
    return 0;
  }
  // Texture coordinates divide by the stored size: the PVR texture is all
  // picture, at its own size.
  data.width = data.tex_w = float(pvrTexture->width());
  data.height = data.tex_h = float(pvrTexture->height());
  data.tex_t = data.tex_u = 1.f;
  data.bAllocated = true;
  return 0;
}
