#pragma once
#include <cstdint>
#include <memory>

// Flat-coloured rectangles and circles collected in layers of triangles and
// drawn at once, with client arrays, into whatever target is bound. Storage is
// allocated once; adding writes in place. Refused adds print one
// "RENDER ERROR: " line to standard error and return 0.
class ShapeBatch {
 public:
  static constexpr int circlePointCount = 22;

  // Negative sizes, a vertex count beyond a GL int, or arrays that cannot be
  // allocated are refused: the batch is built with no layers.
  ShapeBatch(int objectsPerLayer, int layers);
  ShapeBatch(const ShapeBatch&) = delete;
  ShapeBatch& operator=(const ShapeBatch&) = delete;

  // Two triangles, only when they leave a slot free in the layer.
  int addRect(float x, float y, float z, float w, float h, int layer);
  // A fan of 22 triangles about (x, y) with diameter size; 0 when refused or
  // cut short (the triangles that went in stay).
  int addCircle(float x, float y, float z, float size, int layer);
  // Every non-empty layer in layer order. Needs GL.
  void draw();
  void clear();
  // The colour of shapes added from now on; stored as given, written as the
  // low 8 bits of each channel.
  void setColor(int r, int g, int b, int a);

  int getLayers() const { return layers; }
  int getObjectsPerLayer() const { return objectsPerLayer; }
  // Triangles held in a layer.
  int getCount(int layer) const { return counts[layer]; }
  // The first position (x, y, z per vertex) and colour (4 bytes per vertex)
  // of a layer's triangle slot.
  const float* slotVertices(int layer, int slot) const { return vertices.get() + slotIndex(layer, slot) * 9; }
  const uint8_t* slotColours(int layer, int slot) const { return colours.get() + slotIndex(layer, slot) * 12; }
  // Entry k of the circle's unit points: cos and sin.
  float circleCos(int k) const { return circleTable[k][0]; }
  float circleSin(int k) const { return circleTable[k][1]; }

 private:
  std::size_t slotIndex(int layer, int slot) const {
    return std::size_t(layer) * std::size_t(objectsPerLayer) + std::size_t(slot);
  }
  bool layerOk(int layer) const;
  void overflow(int layer, const char* during) const;
  // Writes a triangle into the layer's next slot in the current colour.
  void putTriangle(int layer, const float* p0, const float* p1, const float* p2);

  std::unique_ptr<float[]> vertices;
  std::unique_ptr<uint8_t[]> colours;
  std::unique_ptr<int[]> counts;
  std::unique_ptr<int[]> lineWidths;
  int layers = 0;
  int objectsPerLayer = 0;
  int red = 255, green = 255, blue = 255, alpha = 255;
  float circleTable[1024][2] = {};
};
