#pragma once
#include <lua.hpp>

#include <memory>

#include "render/PVRTexture.h"
#include "script/ScriptBinding.h"

// Points an existing sprite sheet's texture at a PowerVR-compressed texture
// loaded from a plain file path.
class tavoPVRtoSpriteSheet {
 public:
  explicit tavoPVRtoSpriteSheet(lua_State* L);
  // Prints "removed pvr tex" and gives up its texture; a sheet that took the
  // texture keeps its own hold on the GL name.
  ~tavoPVRtoSpriteSheet();
  tavoPVRtoSpriteSheet(const tavoPVRtoSpriteSheet&) = delete;
  tavoPVRtoSpriteSheet& operator=(const tavoPVRtoSpriteSheet&) = delete;

  // (sheet, path): loads the file and hands its texture to the sheet; the
  // script attaches it with the sheet's setupTexture.
  int load(lua_State* L);

  PVRTexture* texture() const { return pvrTexture.get(); }

  static const char className[];
  static const ScriptBinding<tavoPVRtoSpriteSheet>::MemberEntry methods[];

 private:
  std::unique_ptr<PVRTexture> pvrTexture;
};
