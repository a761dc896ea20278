// One sticker (or the logo) on the panorama sphere.
#pragma once

#include <cstdint>
#include <memory>

#include <glm/vec3.hpp>

namespace olmrender {

class ImageAsset;

struct StickerParams {
  float size = 0.0f;                    // angular width and height, radians
  glm::vec3 direction{0.0f, -1.0f, 0.0f};  // of the centre, from the sphere centre
  std::shared_ptr<ImageAsset> image;
  float angle = 0.0f;  // turn about the centre direction, radians
  uint8_t mirror = 0;
  // Orient by the shortest rotation from -Y to the direction rather than by
  // polar angle and azimuth.
  uint8_t alignByRotation = 0;
  int32_t id = -1;
};

}  // namespace olmrender
