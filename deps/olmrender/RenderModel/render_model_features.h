// The feature interfaces of the sphere and plane-stitching models, reached by
// casting the model: the logo, the stickers, the stabiliser, the sphere
// scene's point conversions and the facing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "RenderObject/sticker_params.h"

namespace olmrender {

class ImageAsset;
class Stabilizer;

struct LogoSettings {
  int32_t mode = 0;  // 0: no logo
  float size = 0.0f;  // radians
  glm::vec3 direction{0.0f, -1.0f, 0.0f};  // the nadir
  std::shared_ptr<ImageAsset> image;
};

struct StickerState {
  int32_t nextId = 1;
  std::vector<StickerParams> stickers;  // in insertion order
};

class LogoFeature {
 public:
  virtual void SetLogoMode(int32_t mode) = 0;
  virtual void SetLogoSize(float size) = 0;
  virtual void SetLogoDirection(const glm::vec3& direction) = 0;
  virtual void SetLogoImage(const std::shared_ptr<ImageAsset>& image) = 0;
  virtual const LogoSettings& GetLogoSettings() const = 0;
  virtual ~LogoFeature() = default;
};

class StickerFeature {
 public:
  virtual int32_t AddSticker(const StickerParams& params) = 0;
  virtual void UpdateSticker(const StickerParams& params) = 0;
  virtual void RemoveSticker(int32_t id) = 0;
  // The sticker under a view point: the nearest centre whose half size covers it.
  virtual bool PickSticker(const glm::vec2& viewPoint, StickerParams& out) = 0;
  // x, y, width, height in view coordinates.
  virtual bool GetStickerViewRect(const StickerParams& params, std::array<float, 4>& rect) = 0;
  virtual StickerState& GetStickers() = 0;
  virtual ~StickerFeature() = default;
};

class StabilizerFeature {
 public:
  virtual void SetStablizer(const std::shared_ptr<Stabilizer>& stabilizer) = 0;
  virtual bool& StabilizerEnabled() = 0;
  virtual ~StabilizerFeature() = default;
  // Read by the composite model, which shares frame copies between sub-models
  // that hold one stabiliser; after the destructor so the slots above keep
  // their places.
  virtual const std::shared_ptr<Stabilizer>& GetStablizer() const = 0;
};

class SphereSceneFeature {
 public:
  virtual bool ViewPointToSpherePos(const glm::vec2& viewPoint, glm::vec3& spherePos) = 0;
  virtual bool SpherePosToViewPoint(const glm::vec3& spherePos, glm::vec2& viewPoint) = 0;
  virtual ~SphereSceneFeature() = default;
};

class FacingControlFeature {
 public:
  virtual void SetFacing(int32_t facing) = 0;
  virtual int32_t GetFacing() const = 0;
  virtual ~FacingControlFeature() = default;
};

}  // namespace olmrender
