#pragma once
#include <cstddef>
#include <cstdint>

// The vertex of the sprite batch and of the renderer's full-screen quad, in
// the layout the GL attribute pointers read: position as 16-bit integers,
// colour as bytes, texture coordinates as floats.
struct SpriteVertex {
  int16_t x;
  int16_t y;
  int16_t z;
  int16_t reserved;
  uint8_t r;
  uint8_t g;
  uint8_t b;
  uint8_t a;
  float u;
  float v;
};

static_assert(sizeof(SpriteVertex) == 20, "SpriteVertex is 20 bytes");
static_assert(offsetof(SpriteVertex, x) == 0 && offsetof(SpriteVertex, z) == 4);
static_assert(offsetof(SpriteVertex, r) == 8, "colour at byte 8");
static_assert(offsetof(SpriteVertex, u) == 12 && offsetof(SpriteVertex, v) == 16, "texture coordinates at 12");
