#pragma once
// The client-array state a fixed-function draw must leave as it found it, and
// the state the renderer leaves behind for such a draw to cope with.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

namespace rendertest {

// The client-array switches a draw may touch, and the pointers a caller left.
struct ArrayState {
  bool vertex, color, texCoord;
  bool generic[3];
  const void* colorPointer;
  const void* genericPointer[3];

  static ArrayState now() {
    ArrayState s{};
    s.vertex = glIsEnabled(GL_VERTEX_ARRAY);
    s.color = glIsEnabled(GL_COLOR_ARRAY);
    s.texCoord = glIsEnabled(GL_TEXTURE_COORD_ARRAY);
    GLvoid* p = nullptr;
    glGetPointerv(GL_COLOR_ARRAY_POINTER, &p);
    s.colorPointer = p;
    for (GLuint i = 0; i < 3; ++i) {
      GLint on = 0;
      glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on);
      s.generic[i] = on != 0;
      glGetVertexAttribPointerv(i, GL_VERTEX_ATTRIB_ARRAY_POINTER, &p);
      s.genericPointer[i] = p;
    }
    return s;
  }
  void expectEqual(const ArrayState& o) const {
    EXPECT_EQ(vertex, o.vertex);
    EXPECT_EQ(color, o.color);
    EXPECT_EQ(texCoord, o.texCoord);
    EXPECT_EQ(colorPointer, o.colorPointer);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(generic[i], o.generic[i]) << i;
      EXPECT_EQ(genericPointer[i], o.genericPointer[i]) << i;
    }
  }
};

// As the renderer leaves things: generic arrays 0..2 enabled for good. Here
// they point at a decoy square, and a colour array left on points at black.
struct ArraysLeftOn {
  const GLfloat decoy[8] = {700, 500, 800, 500, 800, 600, 700, 600};
  const GLubyte black[64] = {};
  ArraysLeftOn() {
    for (GLuint i = 0; i < 3; ++i) {
      glEnableVertexAttribArray(i);
      glVertexAttribPointer(i, 2, GL_FLOAT, GL_FALSE, 0, decoy);
    }
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, black);
  }
  ~ArraysLeftOn() {
    for (GLuint i = 0; i < 3; ++i) glDisableVertexAttribArray(i);
    glDisableClientState(GL_COLOR_ARRAY);
  }
};

}  // namespace rendertest
