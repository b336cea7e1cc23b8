#pragma once
#include <GL/gl.h>
#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

#include "render/SpriteVertex.h"
#include "script/ScriptRef.h"
#include "toolkit/ofShader.h"
#include "toolkit/ofTexture.h"

class tavoSpriteSheet;

// The renderer: after the script's draw callback it draws every listed sprite
// sheet, in order, into an off-screen frame buffer, empties them, and copies
// the frame to the screen through a post-pass shader that scripts can replace.
// Shader sources are the data folder's "Shader", "NoTexShader" and
// "FBOShader" (.vert and .frag); every one reads the attributes "position",
// "color", "TexCoordIn" and may read the uniforms "width", "height",
// "Texture", "flipAmt" and "t".
class RenderCore {
 public:
  // The process-wide renderer, made on the first call and never destroyed.
  static RenderCore* getInstance();

  // Tests make their own. Needs a current GL context.
  RenderCore();
  ~RenderCore();
  RenderCore(const RenderCore&) = delete;
  RenderCore& operator=(const RenderCore&) = delete;

  // One frame: the sheets into the frame buffer, then the frame to the screen
  // (framebuffer 0).
  void draw();

  // Replaces the post-pass with the vertex source "FBOShader.vert" and this
  // fragment source. When it does not compile or link the previous shader
  // stays in use, and log (when given) receives what GL said.
  bool loadFboPixelShader(const std::string& fragmentSource, std::string* log = nullptr);

  // The list of sheets drawn each frame. A listed sheet's box is kept alive
  // by the list. Argument narg must be a "tavoSpriteSheet" box, else the
  // library's argument error is raised and the list is unchanged.
  void appendSheet(lua_State* L, int narg);
  void insertSheetAtStart(lua_State* L, int narg);
  // Every occurrence; the others keep their order.
  void removeSheet(const tavoSpriteSheet* sheet);
  // Lets go of every sheet (before the state holding them is closed).
  void removeAllSheets();
  std::vector<const tavoSpriteSheet*> listedSheets() const;

  GLuint getFrameBuffer() const { return frameBuffer; }
  const ofTexture& getFrameTexture() const { return frameTexture; }
  const ofShader& getFboShader() const { return *fboShader; }
  const ofShader& getTexShader() const { return texShader; }
  const ofShader& getNoTexShader() const { return noTexShader; }
  int getBlendMode() const { return blendMode; }

 private:
  void enableAttributes(const ofShader& shader);
  void drawSheet(tavoSpriteSheet& sheet);
  void drawPostPass();

  SpriteVertex quad[4] = {};
  GLuint frameBuffer = 0;
  ofTexture frameTexture;
  std::unique_ptr<ofShader> fboShader;
  ofShader texShader;
  ofShader noTexShader;
  ofShader* currentShader = nullptr;
  std::vector<ScriptRef<tavoSpriteSheet>> sheets;
  bool blendEnabled = false;
  int blendMode = 0;
  int quadCount = 4;
};
