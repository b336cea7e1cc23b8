#pragma once
// The work behind the space backdrops, free of Lua and GL: a strip of tiles
// that slides with a camera at a parallax speed, and a field of stars that
// move with their own rates and come back in on the right. Both add quads
// to layer 1 of a batch; the screen size comes in as numbers.
#include <vector>

#include "toolkit/ofColor.h"

class SpriteBatch;
class tavoSprite;

// One sprite repeated side by side.
struct SpaceStrip {
  static constexpr int kLayer = 1;

  // Tiles are 50 wide on screens at most 320 high, else 100.
  explicit SpaceStrip(float screenHeight);

  // Scale that fits the sprite to the screen; the tiles take the fitted size.
  void fitSprite(const tavoSprite& sprite, float screenWidth, float screenHeight);
  // Adds the strip for camera x. Nothing for a sprite width of 0 or below,
  // or a tile width that is not a finite number above 0; never more tiles
  // than a layer holds.
  void draw(SpriteBatch& batch, const tavoSprite& sprite, float x, float screenWidth) const;

  bool loopY = true;  // recorded only
  float tileWidth;
  float tileHeight;  // recorded only
  float fitScale = 0.f;
  float speedX = 0.8f;
  float speedY = 0.8f;                 // recorded only
  float offsetX = 0.f, offsetY = 0.f;  // recorded only
  ofColor color{255, 255, 255, 255};
};

struct OrvStar {
  const tavoSprite* sprite = nullptr;  // none until filled with star sprites
  float x = 0.f, y = 0.f;
  float rate = 0.f;
  float rotation = 0.f;  // degrees
  float scale = 0.f;
};

class StarField {
 public:
  static constexpr int kLayer = 1;

  // A negative count gives no stars. Throws std::bad_alloc when the stars
  // cannot be allocated.
  StarField(int count, float screenWidth, float screenHeight);

  // The sprite must outlive the field (its owner keeps it alive).
  void addStarSprite(const tavoSprite& sprite);
  // New sprite, position, rate, rotation and scale for every star, from
  // ofRandom in a fixed order (sprite, x, y, rotation per star).
  void fill();
  // Moves the stars by the camera's change in x, wraps the ones that left on
  // the left, and adds every star that has a sprite. The first call only
  // records the camera.
  void draw(SpriteBatch& batch, float x, float screenWidth);

  void setScreens(double factor) { spanWidth = float(double(spanWidth) * factor); }

  const std::vector<OrvStar>& getStars() const { return stars; }
  std::vector<OrvStar>& getStars() { return stars; }
  int getStarCount() const { return int(stars.size()); }
  float getFieldWidth() const { return fieldWidth; }
  float getMaxDiagonal() const { return maxDiagonal; }
  float getSpanWidth() const { return spanWidth; }

  float rotationMin = 0.f, rotationMax = 360.f;
  float scaleMin = 0.5f, scaleMax = 1.25f;
  float yMin = 0.f, yMax;
  float rateMin = 1.2f, rateMax = 1.2f;

 private:
  std::vector<const tavoSprite*> sprites;
  std::vector<OrvStar> stars;
  bool firstDraw = true;
  float lastX = 0.f;
  float fieldWidth = 0.f;
  float maxDiagonal = 0.f;
  float spanWidth;
};
