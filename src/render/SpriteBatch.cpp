#include "render/SpriteBatch.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include "render/tavoSprite.h"
#include "toolkit/ofMesh.h"
#include "toolkit/ofTexture.h"
#include "toolkit/ofTruncate.h"
#include "toolkit/ofUtils.h"

namespace {
// Screen coordinates are stored as 16-bit integers: truncated toward zero,
// saturated at the ends of the range, NaN as 0.
inline int16_t toShort(float v) {
#if defined(__SSE2__)
  // The same without branches: NaN masked to 0, clamped, truncated.
  __m128 x = _mm_set_ss(v);
  x = _mm_and_ps(x, _mm_cmpord_ss(x, x));
  x = _mm_min_ss(_mm_max_ss(x, _mm_set_ss(-32768.f)), _mm_set_ss(32767.f));
  return static_cast<int16_t>(_mm_cvttss_si32(x));
#else
  v = v == v ? v : 0.f;
  v = v > -32768.f ? v : -32768.f;
  v = v < 32767.f ? v : 32767.f;
  return static_cast<int16_t>(static_cast<int>(v));
#endif
}

// Four corners to 16-bit positions, as toShort does for each coordinate.
struct Positions {
  alignas(16) int16_t xy[8];
};

#if defined(__SSE2__)
inline void store(Positions& p, __m128 p01, __m128 p23) {
  // Clamped first (a NaN comes out of the max as the low end), then NaN
  // masked to 0: the mask is worked out alongside.
  const __m128 lo = _mm_set1_ps(-32768.f), hi = _mm_set1_ps(32767.f);
  const __m128 ord01 = _mm_cmpord_ps(p01, p01), ord23 = _mm_cmpord_ps(p23, p23);
  p01 = _mm_and_ps(_mm_min_ps(_mm_max_ps(p01, lo), hi), ord01);
  p23 = _mm_and_ps(_mm_min_ps(_mm_max_ps(p23, lo), hi), ord23);
  _mm_store_si128(reinterpret_cast<__m128i*>(p.xy), _mm_packs_epi32(_mm_cvttps_epi32(p01), _mm_cvttps_epi32(p23)));
}

// floorf of four values (a zero comes out as +0, which stores the same).
inline __m128 floor4(__m128 v) {
  const __m128 whole = _mm_cvtepi32_ps(_mm_cvttps_epi32(v));
  const __m128 floored = _mm_sub_ps(whole, _mm_and_ps(_mm_cmpgt_ps(whole, v), _mm_set1_ps(1.f)));
  // Values of 2^23 and more (and NaN, infinities) are whole already.
  const __m128 keep = _mm_cmpnlt_ps(_mm_andnot_ps(_mm_set1_ps(-0.f), v), _mm_set1_ps(8388608.f));
  return _mm_or_ps(_mm_and_ps(keep, v), _mm_andnot_ps(keep, floored));
}
#endif

inline Positions positionsOf(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3) {
  Positions p;
#if defined(__SSE2__)
  store(p, _mm_setr_ps(x0, y0, x1, y1), _mm_setr_ps(x2, y2, x3, y3));
#else
  const float in[8] = {x0, y0, x1, y1, x2, y2, x3, y3};
  for (int i = 0; i < 8; ++i) p.xy[i] = toShort(in[i]);
#endif
  return p;
}

// A texture coordinate in texture pixels over the cached texture size; a
// texture without size gives 0 rather than a division by zero.
inline float over(float pixels, float size) { return size != 0.f ? pixels / size : 0.f; }

// A channel stored through a float, as the toolkit colour does: the low 8
// bits of the float's integer value. Below 2^24 that is the integer's own.
inline uint8_t channelOf(int v) {
  if (v > -16777216 && v < 16777216) [[likely]]
    return static_cast<uint8_t>(v);
  ofColor c;
  c.set(float(v), 0.f, 0.f);
  return c.r;
}

[[gnu::always_inline]] inline ofColor rgba(int r, int g, int b, int a) {
  ofColor c;
  // 1 when the channel is below 2^24 in size; the four are and-ed without
  // branches.
  const auto inRange = [](int v) { return unsigned{static_cast<uint32_t>(v) + 16777215u <= 33554430u}; };
  if ((inRange(r) & inRange(g) & inRange(b) & inRange(a)) != 0u) [[likely]] {
    c.r = static_cast<uint8_t>(r);
    c.g = static_cast<uint8_t>(g);
    c.b = static_cast<uint8_t>(b);
    c.a = static_cast<uint8_t>(a);
  } else {
    c.r = channelOf(r);
    c.g = channelOf(g);
    c.b = channelOf(b);
    c.a = channelOf(a);
  }
  return c;
}

inline uint8_t meshChannel(float channel) {
  return static_cast<uint8_t>(static_cast<uint32_t>(truncToInt(double(channel) * 255.0)) & 0xffu);
}

inline int wrapDegrees(int d) {
  d %= 360;
  return d < 0 ? d + 360 : d;
}

// The same for a value less than one turn outside 0 to 359.
inline int wrapNear(int d) {
  d += d < 0 ? 360 : 0;
  return d - (d >= 360 ? 360 : 0);
}

// What texture coordinates are divided by: the size of the texture's GL
// storage, which is larger than the picture when the picture's sides are not
// powers of two. Textures filled by other code may only know the picture size.
int divisor(float stored, float picture) { return truncToInt(stored > 0.f && stored >= picture ? stored : picture); }
}  // namespace

SpriteBatch::SpriteBatch(int layers, int sprites, int defLayer, int factor)
    : defaultLayer(defLayer),
      sizeFactor(factor),
      skewWidth(std::numeric_limits<float>::quiet_NaN()),
      skewHeight(std::numeric_limits<float>::quiet_NaN()) {
  clock = static_cast<uint32_t>(ofGetElapsedTimeMillis());
  bool ok = layers >= 0 && sprites >= 0 && sprites <= INT_MAX / 6 && (layers == 0 || sprites * 6 <= INT_MAX / layers);
  if (ok) {
    const std::size_t total = std::size_t(layers) * std::size_t(sprites) * 6;
    // Zeroed but not touched: a large store comes from fresh pages that the
    // system zeroes when they are first written, so a sheet takes the memory
    // its drawing reaches rather than all it could hold.
    vertices.reset(static_cast<SpriteVertex*>(std::calloc(std::max<std::size_t>(total, 1), sizeof(SpriteVertex))));
    try {
      vertexCounts = std::make_unique<int[]>(std::size_t(layers));
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    ok = ok && vertices;
  }
  if (ok) {
    layerCount = layers;
    spritesPerLayer = sprites;
  } else {
    vertices.reset();
    vertexCounts = std::make_unique<int[]>(0);
    std::cerr << "RENDER ERROR: Cannot allocate " << layers << " layers of " << sprites << " sprites!" << std::endl;
  }

  static const int baseAngles[4] = {225, 315, 135, 45};
  for (int t = 0; t < 4; ++t) {
    for (int k = 0; k < 360; ++k) {
      const float turns = static_cast<float>((baseAngles[t] + k) % 360) / 360.0f;
      const double radians = double(turns) * 6.283185307179586;
      cornerTables[t][k].cos = static_cast<float>(std::cos(radians));
      cornerTables[t][k].sin = static_cast<float>(std::sin(radians));
    }
  }
}

void SpriteBatch::FreeVertices::operator()(SpriteVertex* p) const { std::free(p); }

SpriteBatch::~SpriteBatch() {
  if (texture) texture->clear();
  releaseIndexBuffer();
}

void SpriteBatch::setTexture(ofTexture& tex) {
  clear(-1);
  texture = &tex;
  noTextureReported = false;
  textureWidth = divisor(tex.getTextureData().tex_w, tex.getWidth());
  textureHeight = divisor(tex.getTextureData().tex_h, tex.getHeight());
  const float sizes[4] = {float(textureWidth), float(textureHeight), float(textureWidth), float(textureHeight)};
  for (int i = 0; i < 4; ++i) {
    divisors[i] = sizes[i] != 0.f ? sizes[i] : 1.f;
    divisorMask[i] = sizes[i] != 0.f ? 0xffffffffu : 0u;
  }
}

void SpriteBatch::detachTexture() {
  clear(-1);
  texture = nullptr;
  textureWidth = textureHeight = 0;
  for (int i = 0; i < 4; ++i) {
    divisors[i] = 1.f;
    divisorMask[i] = 0u;
  }
}

void SpriteBatch::clear(int layer) {
  if (layer == -1) {
    for (int i = 0; i < layerCount; ++i) vertexCounts[i] = 0;
  } else if (layer >= 0 && layer < layerCount) {
    vertexCounts[layer] = 0;
  }
  if (layer == -1 || layer == 0) meshInLayerZero = false;
}

void SpriteBatch::refuseLayer(int layer) const {
  if (layer < 0 || layer >= layerCount)
    std::cerr << "RENDER ERROR: Bogus layer '" << layer << "'! Only " << layerCount << " layers compiled!" << std::endl;
  else
    std::cerr << "RENDER ERROR: Layer " << layer << " over allocated! Max " << spritesPerLayer
              << " sprites per layer!" << std::endl;
}

inline SpriteVertex* SpriteBatch::reserve(int layer, int needed) {
  // Room is counted in vertices: meshes leave layer 0 at counts that are not
  // whole quads, and a quad must still fit entirely.
  if (layer >= 0 && layer < layerCount) [[likely]] {
    const int count = vertexCounts[layer];
    if (needed <= spritesPerLayer * 6 - count) [[likely]]
      return vertices.get() + std::size_t(layer) * std::size_t(spritesPerLayer) * 6 + std::size_t(count);
  }
  refuseLayer(layer);
  return nullptr;
}

bool SpriteBatch::addQuad(float texX, float texY, float x0, float y0, float, float x1, float y1, float, float x2,
                          float y2, float, float x3, float y3, float, int layer, int flip, float texWidth,
                          float texHeight, ofColor c0, ofColor c1, ofColor c2, ofColor c3) {
  const Positions p = positionsOf(x0, y0, x1, y1, x2, y2, x3, y3);
  return putQuad(texX, texY, p.xy, layer, flip, texWidth, texHeight, c0, c1, c2, c3);
}

// The body of addQuad, inlined into every adder.
[[gnu::always_inline]] inline bool SpriteBatch::putQuad(float texX, float texY, const int16_t* xy, int layer, int flip,
                                                        float texWidth, float texHeight, ofColor c0, ofColor c1,
                                                        ofColor c2, ofColor c3) {
  if (layer == -1) layer = defaultLayer;
  if (!texture) [[unlikely]] {
    // Said once until a texture is attached: a tile added every frame would
    // otherwise bury every other line.
    if (!noTextureReported) std::cerr << "RENDER ERROR: No texture loaded!" << std::endl;
    noTextureReported = true;
    return false;
  }
  SpriteVertex* v = reserve(layer, 6);
  if (!v) [[unlikely]]
    return false;

  // U, V, dU, dV: texture pixels over the cached size, 0 for a size of 0.
  alignas(16) float t[4];
#if defined(__SSE2__)
  const __m128 q = _mm_div_ps(_mm_setr_ps(texX, texY, texWidth, texHeight), _mm_load_ps(divisors));
  _mm_store_ps(t, _mm_and_ps(q, _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(divisorMask)))));
#else
  const float in[4] = {texX, texY, texWidth, texHeight};
  for (int i = 0; i < 4; ++i) t[i] = divisorMask[i] ? in[i] / divisors[i] : 0.f;
#endif
  const float U = t[0], V = t[1], dU = t[2], dV = t[3];
  float ua = U, ub = U + dU, va = V, vb = V + dV;  // P0's u and P1's u; P0's v and P2's v
  if (flip & 1) std::swap(ua, ub);
  if (flip & 2) std::swap(va, vb);

  // Corners P0, P0, P1, P2, P3, P3: the doubled ends join quads into one
  // strip. Position pairs, colours and coordinate pairs go in whole.
  const auto put = [](SpriteVertex& d, const int16_t* pos, const ofColor& c) {
    std::memcpy(&d.x, pos, 4);  // x and y
    d.z = 0;
    std::memcpy(&d.r, &c, 4);
  };
  put(v[0], xy, c0);
  put(v[1], xy, c0);
  put(v[2], xy + 2, c1);
  put(v[3], xy + 4, c2);
  put(v[4], xy + 6, c3);
  put(v[5], xy + 6, c3);
  // Flips outside 0 to 3 leave the coordinates the store held.
  if (flip >= 0 && flip <= 3) {
    const float p0[2] = {ua, va}, p1[2] = {ub, va}, p2[2] = {ua, vb}, p3[2] = {ub, vb};
    std::memcpy(&v[0].u, p0, 8);
    std::memcpy(&v[1].u, p0, 8);
    std::memcpy(&v[2].u, p1, 8);
    std::memcpy(&v[3].u, p2, 8);
    std::memcpy(&v[4].u, p3, 8);
    std::memcpy(&v[5].u, p3, 8);
  }
  vertexCounts[layer] += 6;
  return true;
}

void SpriteBatch::stepAnimation(tavoSprite& s, uint32_t now) {
  if (s.totalFrames < 2 || s.loops == 0 || !(now > s.nextFrameTime)) return;
  const int64_t f = int64_t(s.frame) + int64_t(s.frameSkip);
  s.frame = (f >= 0 && f < s.totalFrames) ? int32_t(f) : 0;
  s.nextFrameTime = now + s.frameDuration;
  const bool endOfPass = (s.frameSkip >= 1 && s.frame == s.totalFrames - 1) || (s.frameSkip <= -1 && s.frame == 0);
  if (endOfPass && s.loops > 0) s.loops -= 1;
}

bool SpriteBatch::addTile(tavoSprite& s, float x, float y, int layer, int flip, int r, int g, int b, int a) {
  if (layer == -1) layer = defaultLayer;
  stepAnimation(s, clock);
  const float X = flip == 1 ? x + s.width - s.spriteX - s.texWidth : x + s.spriteX;
  const float Y = y + s.spriteY;
  const float X1 = X + s.texWidth, Y1 = Y + s.texHeight;
  const ofColor c = rgba(r, g, b, a);
  const Positions p = positionsOf(X, Y, X1, Y, X, Y1, X1, Y1);
  return putQuad(s.texX, s.texY, p.xy, layer, flip, s.texWidth, s.texHeight, c, c, c, c);
}

bool SpriteBatch::addCenteredTile(tavoSprite& s, float x, float y, int layer, int flip, float scale, int r, int g,
                                  int b, int a) {
  if (layer == -1) layer = defaultLayer;
  stepAnimation(s, clock);
  int index = s.index, frame = s.frame;
  if (s.loops == 0 && s.endFrame >= 0) {
    index = s.endFrame;
    frame = 0;
  }
  const float hw = float(sizeFactor) * scale * s.width * 0.5f;
  const float hh = float(sizeFactor) * scale * s.height * 0.5f;
  // Equal cells: frames along x, indexes down the texture.
  const float texX = float(frame) * s.width, texY = float(index) * s.height;
  const ofColor c = rgba(r, g, b, a);
  const Positions p = positionsOf(x - hw, y - hh, x + hw, y - hh, x - hw, y + hh, x + hw, y + hh);
  return putQuad(texX, texY, p.xy, layer, flip, s.width, s.height, c, c, c, c);
}

bool SpriteBatch::addCenterRotatedTile(const tavoSprite& s, float x, float y, int layer, float, int flip, float scale,
                                       int rotation, int r, int g, int b, int a) {
  if (layer == -1) layer = defaultLayer;
  const float tw = s.texWidth, th = s.texHeight;
  // How far the diagonal of a tw x th rectangle leans from 45 degrees.
  // Remembered for the next image of the same size (particles share one).
  if (tw != skewWidth || th != skewHeight) {
    skew = tw == th ? 0 : truncToInt(double(atan2f(tw * 0.5f, th * 0.5f)) * 57.29577951308232 + -45.0);
    skewWidth = tw;
    skewHeight = th;
  }
  const int delta = skew;
  const float hw = tw * scale * 0.5f, hh = th * scale * 0.5f;
  const int rot = wrapDegrees(rotation);
  const int a1 = wrapNear(rot + delta), a2 = wrapNear(rot - delta);  // the skew lies within -225 to 135
  const CornerDirection& d0 = cornerTables[0][a2];
  const CornerDirection& d1 = cornerTables[1][a1];
  const CornerDirection& d2 = cornerTables[2][a1];
  const CornerDirection& d3 = cornerTables[3][a2];
  const ofColor c = rgba(r, g, b, a);
  Positions p;
#if defined(__SSE2__)
  // The same float arithmetic, several values at a time: the floored centre
  // twice over, the floored radius in every lane, then (fx + fr cos, fy + fr
  // sin) for two corners per register.
  const __m128 centre = floor4(_mm_setr_ps(x, y, x, y));
  // The radius is never negative, so below 2^23 its floor is its truncation
  // (the shorter path); larger values and NaN are kept as they are.
  const __m128 radius = _mm_sqrt_ss(_mm_set_ss(hw * hw + hh * hh));
  const __m128 small = _mm_cmplt_ss(radius, _mm_set_ss(8388608.f));
  const __m128 fr = _mm_or_ps(_mm_and_ps(small, _mm_cvtepi32_ps(_mm_cvttps_epi32(radius))), _mm_andnot_ps(small, radius));
  const __m128 r4 = _mm_shuffle_ps(fr, fr, _MM_SHUFFLE(0, 0, 0, 0));
  __m128 p01 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&d0)),
                            reinterpret_cast<const __m64*>(&d1));
  __m128 p23 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&d2)),
                            reinterpret_cast<const __m64*>(&d3));
  store(p, _mm_add_ps(centre, _mm_mul_ps(r4, p01)), _mm_add_ps(centre, _mm_mul_ps(r4, p23)));
#else
  const float radius = sqrtf(hw * hw + hh * hh);
  const float fx = floorf(x), fy = floorf(y), fr = floorf(radius);
  p = positionsOf(fx + fr * d0.cos, fy + fr * d0.sin, fx + fr * d1.cos, fy + fr * d1.sin, fx + fr * d2.cos,
                  fy + fr * d2.sin, fx + fr * d3.cos, fy + fr * d3.sin);
#endif
  return putQuad(s.texX, s.texY, p.xy, layer, flip, tw, th, c, c, c, c);
}

bool SpriteBatch::addCornerTile(const tavoSprite& s, float x0, float y0, float, float x1, float y1, float, float x2,
                                float y2, float, float x3, float y3, float, int layer, int flip, int r, int g, int b,
                                int a) {
  if (layer == -1) layer = defaultLayer;
  const ofColor c = rgba(r, g, b, a);
  const Positions p = positionsOf(x0, y0, x1, y1, x2, y2, x3, y3);
  return putQuad(s.texX, s.texY, p.xy, layer, flip, s.texWidth, s.texHeight, c, c, c, c);
}

bool SpriteBatch::addCornerColorTile(const tavoSprite& s, float x0, float y0, float, float x1, float y1, float,
                                     float x2, float y2, float, float x3, float y3, float, int layer, int flip,
                                     const ofColor& c0, const ofColor& c1, const ofColor& c2, const ofColor& c3) {
  if (layer == -1) layer = defaultLayer;
  const Positions p = positionsOf(x0, y0, x1, y1, x2, y2, x3, y3);
  return putQuad(s.texX, s.texY, p.xy, layer, flip, s.texWidth, s.texHeight, c0, c1, c2, c3);
}

bool SpriteBatch::addMesh(const ofMesh& mesh) {
  const std::size_t n = mesh.getNumVertices();
  if (n < 1) return true;
  const int needed = n > std::size_t(INT_MAX) ? INT_MAX : int(n);
  SpriteVertex* v = reserve(0, needed);
  if (!v) return false;
  meshInLayerZero = true;
  const std::size_t colors = mesh.getNumColors(), coords = mesh.getNumTexCoords();
  const float tw = float(textureWidth), th = float(textureHeight);
  for (std::size_t i = 0; i < n; ++i) {
    SpriteVertex& d = v[i];
    const ofVec3f& p = mesh.getVertex(i);
    d.x = toShort(p.x);
    d.y = toShort(p.y);
    d.z = toShort(p.z);
    if (i < colors) {
      const ofFloatColor& c = mesh.getColor(i);
      d.r = meshChannel(c.r);
      d.g = meshChannel(c.g);
      d.b = meshChannel(c.b);
      d.a = meshChannel(c.a);
    } else {
      d.r = d.g = d.b = d.a = 255;
    }
    if (i < coords) {
      const ofVec2f& t = mesh.getTexCoord(i);
      d.u = over(t.x, tw);
      d.v = over(t.y, th);
    } else {
      d.u = d.v = 0.f;
    }
    vertexCounts[0] += 1;
  }
  return true;
}
