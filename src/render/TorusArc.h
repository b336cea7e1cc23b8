#pragma once
// A ring or an arc of a ring as one triangle strip, free of Lua and GL: the
// unit points of the arc are worked out when the resolution or the arc
// changes; building the band only scales and offsets them.
#include "toolkit/ofColor.h"
#include "toolkit/ofMesh.h"

class tavoSprite;

class TorusArc {
 public:
  // The largest resolution whose band (2N + 4 vertices) a layer count can hold.
  static constexpr int kMaxResolution = (0x7fffffff - 4) / 2;

  // 20 segments over 0 to 360 degrees.
  TorusArc();

  // Rebuilds the unit points. A resolution below 1 keeps none (nothing is
  // drawn); one above kMaxResolution, or one whose storage cannot be
  // allocated, throws std::bad_alloc and changes nothing.
  void setResolution(int n);
  void setArc(float startDegrees, float endDegrees);

  // The band into the mesh, texture coordinates in texture pixels of the
  // sprite's rectangle. False, with an empty mesh, when there is nothing to draw.
  bool build(const tavoSprite& sprite);

  int getResolution() const { return resolution; }
  const ofMesh& getRingPoints() const { return ringPoints; }
  const ofMesh& getMesh() const { return mesh; }

  float x = 0.f, y = 0.f;
  ofColor color{1, 1, 1, 1};  // on the 0 to 255 scale: nearly transparent until set
  float innerSize = 0.f;
  float outerSize = 20.f;

 private:
  void rebuildRing();

  int resolution = 20;
  float arcStart = 0.f, arcEnd = 360.f;
  ofMesh mesh;
  ofMesh ringPoints;
};
