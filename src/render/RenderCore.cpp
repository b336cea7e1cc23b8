/*
 * A single renderer builds three shader programs and an off-screen framebuffer whose colour
 * attachment is a power-of-two texture. Each frame, draw renders the listed sprite sheets into
 * that framebuffer in list order, emptying each batch. It then draws a window-sized quad that
 * samples the texture onto framebuffer 0 through the replaceable post-pass program. Between calls,
 * currentShader, blendMode and blendEnabled record the GL state last set, so drawSheet skips
 * redundant program and blend changes. The constructor needs a current GL context, and it enables
 * every program's attribute arrays.
 */
#include "render/RenderCore.h"

#include <GL/glext.h>
#include <GL/glu.h>

#include <algorithm>
#include <cstdio>

#include "render/tavoSpriteSheet.h"
#include "toolkit/ofAppRunner.h"
#include "toolkit/ofGraphics.h"
#include "toolkit/ofLog.h"
#include "toolkit/ofShaderLog.h"
#include "toolkit/ofUtils.h"

namespace {
// Attribute names looked up in each program; a name a program does not use is skipped wherever
// these are enabled or pointed.
const char* const kAttributes[] = {"position", "color", "TexCoordIn"};

// Takes one pending GL error flag and prints its text; with no error nothing is printed.
void reportGlError() {
  const GLenum error = glGetError();
  if (error != GL_NO_ERROR) {
    std::puts(reinterpret_cast<const char*>(gluErrorString(error)));
    std::fflush(stdout);
  }
}

// The stride is sizeof(SpriteVertex), so a pointer to one field of quad[0] walks that field
// through all four vertices.
void pointAttribute(GLuint program, const char* name, GLint size, GLenum type, GLboolean normalized,
                    const void* pointer) {
  const GLint location = glGetAttribLocation(program, name);
  if (location < 0) return;  // the shader does not read it
  glVertexAttribPointer(GLuint(location), size, type, normalized, GLint(sizeof(SpriteVertex)), pointer);
}

// Mode 0 is ordinary alpha blending, 1 expects premultiplied colour, and 2 adds the source scaled
// by its alpha.
void applyBlendMode(int mode) {
  switch (mode) {
    case 0: glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); break;
    case 1: glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); break;
    case 2: glBlendFunc(GL_SRC_ALPHA, GL_ONE); break;
    default: break;  // the blend function in force stays
  }
}
}  // namespace

// The instance is held through a pointer that is never deleted, so its destructor and GL deletes
// do not run at exit.
RenderCore* RenderCore::getInstance() {
  static RenderCore* instance = new RenderCore();
  return instance;
}

RenderCore::RenderCore() {
  texShader.load("Shader");
  noTexShader.load("NoTexShader");
  fboShader = std::make_unique<ofShader>();
  fboShader->load("FBOShader");

  // The texture is sized up to powers of two, e.g. an 800x600 window gives a 1024x1024 texture.
  frameTexture.allocate(ofNextPow2(ofGetWidth()), ofNextPow2(ofGetHeight()), GL_RGBA);

  glGenFramebuffers(1, &frameBuffer);
  reportGlError();
  glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
  reportGlError();
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frameTexture.getTextureId(), 0);
  // The status is only printed; construction carries on whether or not the framebuffer is
  // complete.
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status == GL_FRAMEBUFFER_COMPLETE)
    std::printf("framebuffer creation worked %x\n", status);
  else
    std::printf("failed to make complete framebuffer object %x", status);
  std::fflush(stdout);

  // The corners run (0,0), (W,0), (W,H), (0,H) with u and v spanning the whole texture; drawn as a
  // fan they form two triangles.
  const int16_t W = int16_t(ofGetWidth()), H = int16_t(ofGetHeight());
  quad[0].x = 0, quad[0].y = 0, quad[0].u = 0.f, quad[0].v = 0.f;
  quad[1].x = W, quad[1].y = 0, quad[1].u = 1.f, quad[1].v = 0.f;
  quad[2].x = W, quad[2].y = H, quad[2].u = 1.f, quad[2].v = 1.f;
  quad[3].x = 0, quad[3].y = H, quad[3].u = 0.f, quad[3].v = 1.f;
  quadCount = 4;

  // The sprite and post-pass programs read their attributes from arrays,
  // enabled once for the life of the process.
  enableAttributes(*fboShader);
  // Attribute arrays are enabled per location, which is vertex state rather than program state, so
  // this affects any program that draws.
  enableAttributes(texShader);
  enableAttributes(noTexShader);

  // Only the trackers are set here; no blend call is made until a sheet's settings differ from
  // them.
  blendEnabled = false;
  blendMode = 0;
  currentShader = nullptr;
}

RenderCore::~RenderCore() {
  sheets.clear();
  if (frameBuffer) glDeleteFramebuffers(1, &frameBuffer);  // a bound one falls back to 0
}

// Each of the three names that the program uses has its array enabled at that name's location.
void RenderCore::enableAttributes(const ofShader& shader) {
  // A program that failed to build has no attributes to look up.
  if (!shader.isLoaded()) return;
  for (const char* name : kAttributes) {
    const GLint location = glGetAttribLocation(shader.getProgram(), name);
    if (location >= 0) glEnableVertexAttribArray(GLuint(location));
  }
}

// Sheets are drawn from index 0 up, so a sheet inserted at the start is drawn first and lies under
// the rest.
void RenderCore::draw() {
  glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
  glDisable(GL_DEPTH_TEST);
  // The viewport covers the whole power-of-two texture, not just the window's size.
  ofViewport(0, 0, frameTexture.getWidth(), frameTexture.getHeight(), false);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDisable(GL_BLEND);
  blendEnabled = false;

  for (std::size_t i = 0; i < sheets.size(); ++i) drawSheet(*sheets[i].get());

  if (currentShader) currentShader->end();
  // drawPostPass begins this program itself and leaves currentShader null, so the next frame's
  // first sheet always begins its own program.
  currentShader = fboShader.get();
  drawPostPass();
}

// The program is picked by hasTexture and switched only when it differs from the current one.
// Blend function and blend enable change only on a difference. The batch is emptied on every path,
// so sprites never carry into the next frame.
void RenderCore::drawSheet(tavoSpriteSheet& sheet) {
  SpriteBatch& batch = sheet.getBatch();
  // Nothing can be drawn without a texture: no shader, blend or draw call.
  if (!sheet.isDrawable()) {
    batch.clear(-1);
    return;
  }
  ofShader* chosen = sheet.hasTexture ? &texShader : &noTexShader;
  if (chosen != currentShader) {
    if (currentShader) currentShader->end();
    chosen->begin();
    currentShader = chosen;
    // Client-array drawing elsewhere may have switched the arrays off.
    enableAttributes(*chosen);
  }
  // Set for every sheet, even without a switch, since either program may be the current one.
  currentShader->setUniform1f("width", float(ofGetWidth()));
  currentShader->setUniform1f("height", float(ofGetHeight()));

  if (sheet.blendMode != blendMode) {
    applyBlendMode(sheet.blendMode);
    blendMode = sheet.blendMode;
  }
  if (sheet.alpha != blendEnabled) {
    blendEnabled = sheet.alpha;
    if (blendEnabled)
      glEnable(GL_BLEND);
    else
      glDisable(GL_BLEND);
  }

  // A program that failed to load draws nothing, yet the batch is still cleared below.
  if (currentShader->isLoaded()) batch.drawLayers(*currentShader);
  batch.clear(-1);
}

// Copies the frame texture onto the window with blending off, as a fan over the four quad
// vertices.
void RenderCore::drawPostPass() {
  const int H = ofGetHeight(), W = ofGetWidth();
  fboShader->begin();
  fboShader->setUniform1f("width", float(W));
  fboShader->setUniform1f("height", float(H));
  fboShader->setUniform1f("flipAmt", ofGetOrientation() == 3 ? 1.0f : -1.0f);

  blendEnabled = false;
  glDisable(GL_BLEND);

  // The window's own framebuffer, at its own (landscape) size.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  ofViewport(0, 0, float(W), float(H), true);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  // The sampler takes a texture unit, not a texture name.
  fboShader->setUniformTexture("Texture", frameTexture, 0);
  fboShader->setUniform1f("t", ofGetElapsedTimef());

  // The pointers are set again every frame because attribute pointers are global state that other
  // draws can change.
  if (fboShader->isLoaded()) {
    enableAttributes(*fboShader);
    const GLuint program = fboShader->getProgram();
    pointAttribute(program, "position", 3, GL_SHORT, GL_FALSE, &quad[0].x);
    pointAttribute(program, "color", 4, GL_UNSIGNED_BYTE, GL_TRUE, &quad[0].r);
    pointAttribute(program, "TexCoordIn", 2, GL_FLOAT, GL_TRUE, &quad[0].u);
    glDrawArrays(GL_TRIANGLE_FAN, 0, quadCount);
  }

  fboShader->end();
  // Left null so that the next drawSheet calls begin on its program.
  currentShader = nullptr;
}

// The new program is built beside the old one, which is freed only when the new one is moved into
// its place.
bool RenderCore::loadFboPixelShader(const std::string& fragmentSource, std::string* log) {
  glGetError();  // an error left by earlier work is not this shader's
  ofSetLogLevel(OF_LOG_VERBOSE);  // the build is logged in full

  // Built beside the one in use, which stays unless this one links.
  auto shader = std::make_unique<ofShader>();
  const bool vertexOk = shader->setupShaderFromFile(GL_VERTEX_SHADER, "FBOShader.vert");
  const bool fragmentOk = shader->setupShaderFromSource(GL_FRAGMENT_SHADER, fragmentSource);
  const bool linked = shader->linkProgram();
  // All three steps run even when an earlier one fails, so the log covers the whole build.
  const bool ok = vertexOk && fragmentOk && linked;
  if (ok) {
    // currentShader would otherwise point at the program about to be freed.
    if (currentShader == fboShader.get()) currentShader = nullptr;
    fboShader = std::move(shader);
    enableAttributes(*fboShader);
  } else if (log) {
    *log = ofShaderGetLog(*shader);
    // Without a GL log, vertexOk tells a missing vertex file from a failed compile or link.
    if (log->empty()) log->assign(vertexOk ? "the shader could not be built" : "FBOShader.vert could not be read");
  }

  ofSetLogLevel(OF_LOG_ERROR);  // the level the script host keeps
  return ok;
}

// The reference is completed before the list changes, so an error raised by set leaves the list
// untouched.
void RenderCore::appendSheet(lua_State* L, int narg) {
  ScriptRef<tavoSpriteSheet> ref;
  ref.set(L, narg);
  sheets.push_back(std::move(ref));
}

// Front insertion shifts every listed reference; the new sheet is drawn first each frame.
void RenderCore::insertSheetAtStart(lua_State* L, int narg) {
  ScriptRef<tavoSpriteSheet> ref;
  ref.set(L, narg);
  sheets.insert(sheets.begin(), std::move(ref));
}

// Matches by address only; an address not in the list leaves it unchanged.
void RenderCore::removeSheet(const tavoSpriteSheet* sheet) {
  std::erase_if(sheets, [sheet](const ScriptRef<tavoSpriteSheet>& r) { return r.get() == sheet; });
}

void RenderCore::removeAllSheets() { sheets.clear(); }

// A snapshot of the addresses in drawing order; an address stays valid only while the list holds
// the sheet.
std::vector<const tavoSpriteSheet*> RenderCore::listedSheets() const {
  std::vector<const tavoSpriteSheet*> out;
  out.reserve(sheets.size());
  for (const auto& r : sheets) out.push_back(r.get());
  return out;
}
