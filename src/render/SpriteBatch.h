#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "render/SpriteVertex.h"
#include "toolkit/ofColor.h"

class ofMesh;
class ofShader;
class ofTexture;
class tavoSprite;

// The layered vertex store behind a sprite sheet. Every layer holds up to
// spritesPerLayer quads, six vertices each, laid out as one triangle strip
// (the doubled first and last corners make the joins between quads
// degenerate); it is drawn as the strip's triangles without those joins.
// Layers are drawn in index order. Storage is allocated once; adding a quad
// writes in place. Refused adds print one "RENDER ERROR: " line to standard
// error and return false; a missing texture is reported once until one is
// attached.
class SpriteBatch {
 public:
  // Negative sizes, or sizes whose vertex count does not fit a 32-bit
  // integer, are refused: the batch is built with no layers.
  SpriteBatch(int layers, int spritesPerLayer, int defaultLayer, int sizeFactor);
  ~SpriteBatch();
  SpriteBatch(const SpriteBatch&) = delete;
  SpriteBatch& operator=(const SpriteBatch&) = delete;

  // Attaches a texture (not owned), empties every layer and caches the size
  // that texture coordinates are divided by.
  void setTexture(ofTexture& texture);
  // Lets go of the texture (one that failed to load) and empties every
  // layer: adds are refused again until a texture is attached.
  void detachTexture();
  void setTime(uint32_t milliseconds) { clock = milliseconds; }
  // Empties one layer, or every layer with -1. Vertex data stays.
  void clear(int layer);
  // One draw per non-empty layer, with the shader in use: the triangles of
  // the layer's strip, in strip order, without the degenerate ones. Needs GL.
  void drawLayers(ofShader& shader);

  // One quad with corners P0..P3 (upright: top-left, top-right, bottom-left,
  // bottom-right); texture rectangle in texture pixels; flip 0 none, 1 in u,
  // 2 in v, 3 both. Layer -1 is the default layer. The z arguments are unused.
  bool addQuad(float texX, float texY, float x0, float y0, float z0, float x1, float y1, float z1, float x2,
               float y2, float z2, float x3, float y3, float z3, int layer, int flip, float texWidth,
               float texHeight, ofColor c0, ofColor c1, ofColor c2, ofColor c3);

  // Upright at (x, y), one texture pixel per unit; steps the animation.
  bool addTile(tavoSprite& sprite, float x, float y, int layer, int flip, int r, int g, int b, int a);
  // Centred on (x, y), sized sizeFactor x scale x the frame; the cell of the
  // sprite's index and frame; steps the animation.
  bool addCenteredTile(tavoSprite& sprite, float x, float y, int layer, int flip, float scale, int r, int g, int b,
                       int a);
  // Centred, scaled and turned clockwise by whole degrees.
  bool addCenterRotatedTile(const tavoSprite& sprite, float x, float y, int layer, float spare, int flip, float scale,
                            int rotation, int r, int g, int b, int a);
  bool addCornerTile(const tavoSprite& sprite, float x0, float y0, float z0, float x1, float y1, float z1, float x2,
                     float y2, float z2, float x3, float y3, float z3, int layer, int flip, int r, int g, int b,
                     int a);
  bool addCornerColorTile(const tavoSprite& sprite, float x0, float y0, float z0, float x1, float y1, float z1,
                          float x2, float y2, float z2, float x3, float y3, float z3, int layer, int flip,
                          const ofColor& c0, const ofColor& c1, const ofColor& c2, const ofColor& c3);
  // Continues layer 0's strip with the mesh's vertices (texture coordinates in
  // texture pixels). A mesh that does not fit is refused whole; a vertex
  // without a colour is opaque white, one without texture coordinates gets 0, 0.
  bool addMesh(const ofMesh& mesh);

  // Advances the sprite at most one frame when its duration has passed on
  // this clock.
  static void stepAnimation(tavoSprite& sprite, uint32_t clock);

  struct CornerDirection {
    float cos;
    float sin;
  };
  // Tables of base angle 225, 315, 135 and 45 degrees (the directions from a
  // centre to P0..P3 of an upright square, y down); entry k is base + k degrees.
  const CornerDirection& corner(int table, int entry) const { return cornerTables[table][entry]; }

  int getLayerCount() const { return layerCount; }
  int getDefaultLayer() const { return defaultLayer; }
  int getSpritesPerLayer() const { return spritesPerLayer; }
  int getSizeFactor() const { return sizeFactor; }
  uint32_t getTime() const { return clock; }
  int getTextureWidth() const { return textureWidth; }
  int getTextureHeight() const { return textureHeight; }
  ofTexture* getTexture() const { return texture; }
  // Vertices in use in a layer.
  int getVertexCount(int layer) const { return vertexCounts[layer]; }
  // True while layer 0 holds mesh vertices (its strip is not quads alone).
  bool hasMesh() const { return meshInLayerZero; }
  // The GL buffer of quad triangle indices, 0 until the first draw needs it.
  unsigned getQuadIndexBuffer() const { return quadIndexBuffer; }
  // The first vertex of a layer.
  const SpriteVertex* getLayerVertices(int layer) const {
    return vertices.get() + std::size_t(layer) * std::size_t(spritesPerLayer) * 6;
  }

 private:
  // Where `needed` more vertices of the layer go, or null after printing why
  // the layer cannot take them.
  SpriteVertex* reserve(int layer, int needed);
  void refuseLayer(int layer) const;
  // Makes the quad index buffer hold at least quads quads; binds it.
  void bindQuadIndices(int quads);
  void releaseIndexBuffer();
  // xy: the corners' positions, already 16-bit, x0 y0 x1 y1 x2 y2 x3 y3.
  bool putQuad(float texX, float texY, const int16_t* xy, int layer, int flip, float texWidth, float texHeight,
               ofColor c0, ofColor c1, ofColor c2, ofColor c3);

  ofTexture* texture = nullptr;
  // The missing texture has been reported since one was last attached.
  bool noTextureReported = false;
  int layerCount = 0;
  int defaultLayer = 0;
  int spritesPerLayer = 0;
  int sizeFactor = 0;
  uint32_t clock = 0;
  struct FreeVertices {
    void operator()(SpriteVertex* p) const;
  };
  std::unique_ptr<SpriteVertex[], FreeVertices> vertices;
  std::unique_ptr<int[]> vertexCounts;
  int textureWidth = 0;
  int textureHeight = 0;
  // The two sizes as floats, twice over, for dividing four values at once;
  // a size of 0 divides by 1 and the result is masked to 0.
  alignas(16) float divisors[4] = {1, 1, 1, 1};
  alignas(16) uint32_t divisorMask[4] = {0, 0, 0, 0};
  // The last corner skew computed, for runs of equally sized images.
  float skewWidth;
  float skewHeight;
  int skew = 0;
  CornerDirection cornerTables[4][360];
  // Layer 0 holds mesh vertices since it was last emptied.
  bool meshInLayerZero = false;
  // The triangles of quads (one list serves every layer) in a GL buffer, and
  // those of a layer with meshes, built when it is drawn.
  unsigned quadIndexBuffer = 0;
  int quadIndexQuads = 0;
  std::vector<uint32_t> stripIndices;
};
