#include "render/SpaceBackgrounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "render/SpriteBatch.h"
#include "render/tavoSprite.h"
#include "toolkit/ofMath.h"
#include "toolkit/ofTruncate.h"

SpaceStrip::SpaceStrip(float screenHeight) : tileWidth(screenHeight <= 320.f ? 50.f : 100.f), tileHeight(tileWidth) {}

void SpaceStrip::fitSprite(const tavoSprite& s, float screenWidth, float screenHeight) {
  fitScale = std::min(screenWidth / s.width, screenHeight / s.height);
  tileWidth = s.width * fitScale;
  tileHeight = s.height * fitScale;
}

void SpaceStrip::draw(SpriteBatch& batch, const tavoSprite& s, float x, float screenWidth) const {
  if (!(s.width > 0.f) || !(tileWidth > 0.f) || !std::isfinite(tileWidth)) return;
  // Counted from the sprite's own width, not the tile width.
  const int count = std::min(truncToInt(screenWidth / s.width + 3.f), batch.getSpritesPerLayer());
  // u counts tiles; h takes its remainder by a width in pixels, which drifts
  // the strip by whole pixels as u grows.
  const float u = (x / tileWidth) * speedX;
  float whole;
  const float frac = std::modf(u, &whole);
  const float h = std::fmod(u, tileWidth);
  if (count < 1) return;

  const int base = truncToInt(h - tileWidth);
  float m = -(frac * tileWidth);
  const float shift = s.spriteX * fitScale;
  const float top = s.spriteY, bottom = top + s.texHeight;
  for (int i = 0; i < count; ++i) {
    const float left = float(int64_t(base) + truncToInt(m)) + shift;
    const float right = left + tileWidth;
    batch.addCornerTile(s, left, top, 0.f, right, top, 0.f, left, bottom, 0.f, right, bottom, 0.f, kLayer, 0, color.r,
                        color.g, color.b, color.a);
    m = float(truncToInt(m)) + tileWidth;
  }
}

StarField::StarField(int count, float screenWidth, float screenHeight)
    : yMax(screenHeight), stars(std::size_t(count > 0 ? count : 0)), spanWidth(screenWidth) {}

void StarField::addStarSprite(const tavoSprite& sprite) {
  sprites.push_back(&sprite);
  maxDiagonal = std::max(maxDiagonal, std::sqrt(sprite.width * sprite.width + sprite.height * sprite.height));
}

void StarField::fill() {
  fieldWidth = maxDiagonal * scaleMax;
  const int n = int(sprites.size());
  const float count = float(stars.size());
  const float left = float(-double(fieldWidth) * 0.5);
  const float right = float(double(spanWidth) + double(fieldWidth) * 0.5);
  for (std::size_t i = 0; i < stars.size(); ++i) {
    OrvStar& star = stars[i];
    const int k = truncToInt(ofRandom(0.f, float(n)));
    star.sprite = n > 0 ? sprites[std::size_t(std::clamp(k, 0, n - 1))] : nullptr;  // k may be n itself
    star.x = ofRandom(left, right);
    star.y = ofRandom(yMin, yMax);
    // Each star takes the scale worked out for the star before it.
    star.scale = i == 0 ? 0.03f : ofLerp(scaleMin, scaleMax, float(i - 1) / count);
    star.rate = ofLerp(rateMin, rateMax, float(i) / count);
    star.rotation = ofRandom(rotationMin, rotationMax);
  }
}

void StarField::draw(SpriteBatch& batch, float x, float screenWidth) {
  if (firstDraw) {
    lastX = x;
    firstDraw = false;
  }
  const float dx = x - lastX;
  const float edge = -fieldWidth * 0.5f;
  const float jump = screenWidth + fieldWidth;
  // Moving, wrapping and adding in one pass keeps the order of the random
  // draws: one per wrapped star, in array order.
  for (OrvStar& star : stars) {
    star.x = star.x - star.rate * dx;
    if (star.x < edge) {  // only on the left
      star.x = star.x + jump;
      star.y = ofRandom(yMin, yMax);
    }
    if (star.sprite)
      batch.addCenterRotatedTile(*star.sprite, star.x, star.y, kLayer, 1.0f, 0, star.scale,
                                 truncToInt(star.rotation), 255, 255, 255, 255);
  }
  lastX = x;
}
