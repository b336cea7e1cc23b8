/*
 * Holds a mesh as three separate arrays that grow one element at a time and are read by index or
 * handed out whole; only their positions pair the ith colour or coordinate with the ith vertex.
 */
#pragma once
#include <cstddef>
#include <vector>

#include "toolkit/ofColor.h"
#include "toolkit/ofVectorMath.h"

// Vertices with optional per-vertex colours and texture coordinates. The
// arrays are independent: a mesh may hold fewer colours or coordinates than
// vertices.
class ofMesh {
 public:
  void addVertex(const ofVec3f& v) { vertices_.push_back(v); }
  void addColor(const ofFloatColor& c) { colors_.push_back(c); }
  void addTexCoord(const ofVec2f& t) { texCoords_.push_back(t); }
  void clear() {
    vertices_.clear();
    colors_.clear();
    texCoords_.clear();
  }

  std::size_t getNumVertices() const { return vertices_.size(); }
  std::size_t getNumColors() const { return colors_.size(); }
  std::size_t getNumTexCoords() const { return texCoords_.size(); }
  // Indexes are not checked: i must be below the matching count, and for colours and coordinates
  // that count can be smaller than the vertex count.
  const ofVec3f& getVertex(std::size_t i) const { return vertices_[i]; }
  const ofFloatColor& getColor(std::size_t i) const { return colors_[i]; }
  const ofVec2f& getTexCoord(std::size_t i) const { return texCoords_[i]; }
  // These hand out the arrays themselves, so edits made through them change the mesh and the
  // counts above.
  std::vector<ofVec3f>& getVertices() { return vertices_; }
  std::vector<ofFloatColor>& getColors() { return colors_; }
  std::vector<ofVec2f>& getTexCoords() { return texCoords_; }

 private:
  std::vector<ofVec3f> vertices_;
  std::vector<ofFloatColor> colors_;
  std::vector<ofVec2f> texCoords_;
};
