// What the sphere and plane-stitching models forward their feature
// interfaces to: the logo and the stickers as sticker objects of the model's
// object group, and the stabiliser handed to its spherical objects.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <glm/mat4x4.hpp>

#include "Engine/Render/RenderObjectGroup.h"
#include "RenderModel/render_model_features.h"
#include "Stabilization/Stabilizer.h"
#include "editor2/MediaSampleTime.h"

namespace olmrender {

class StickerRenderObject;

class LogoFeatureImpl : public LogoFeature {
 public:
  // kind 1: a sphere sticker, else a plane one; lensFlag 1 turns the logo by pi.
  LogoFeatureImpl(int32_t kind, int32_t lensFlag) : kind_(kind), lensFlag_(lensFlag) {}
  ~LogoFeatureImpl() override;

  void SetLogoMode(int32_t mode) override;
  void SetLogoSize(float size) override;
  void SetLogoDirection(const glm::vec3& direction) override;
  void SetLogoImage(const std::shared_ptr<ImageAsset>& image) override;
  const LogoSettings& GetLogoSettings() const override { return settings_; }

  void AttachTo(Kestrel::Object3D* parent);
  Kestrel::Object3D* GetParent() const { return parent_; }
  void SetTransform(const glm::mat4& transform);
  const std::shared_ptr<StickerRenderObject>& GetLogoObject() const { return logo_; }

 private:
  void Rebuild();

  int32_t kind_;
  int32_t lensFlag_;
  LogoSettings settings_;
  Kestrel::Object3D* parent_ = nullptr;
  std::shared_ptr<StickerRenderObject> logo_;
  glm::mat4 transform_{1.0f};
};

class StickerFeatureImpl : public StickerFeature {
 public:
  StickerFeatureImpl(SphereSceneFeature* scene, int32_t kind) : scene_(scene), kind_(kind) {}

  int32_t AddSticker(const StickerParams& params) override;
  void UpdateSticker(const StickerParams& params) override;
  void RemoveSticker(int32_t id) override;
  bool PickSticker(const glm::vec2& viewPoint, StickerParams& out) override;
  bool GetStickerViewRect(const StickerParams& params, std::array<float, 4>& rect) override;
  StickerState& GetStickers() override { return state_; }

  // Only stores the group: stickers already there stay where they are.
  void SetParent(Kestrel::Object3D* parent) { parent_ = parent; }

 private:
  std::shared_ptr<StickerRenderObject> Create(const StickerParams& params) const;

  SphereSceneFeature* scene_;
  int32_t kind_;
  StickerState state_;
  Kestrel::Object3D* parent_ = nullptr;
};

class StabilizerFeatureImpl : public StabilizerFeature {
 public:
  void SetStablizer(const std::shared_ptr<Stabilizer>& stabilizer) override;
  bool& StabilizerEnabled() override { return enabled_; }
  const std::shared_ptr<Stabilizer>& GetStablizer() const override { return stabilizer_; }

  // Hands the stabiliser and the enabled flag to every spherical child.
  void AttachTo(Kestrel::Object3D* parent);
  Kestrel::Object3D* GetParent() const { return parent_; }
  // Identity unless enabled with a stabiliser.
  glm::mat4 GetStabilizerMatrix(const cvn::MediaSampleTime& frame) const;
  glm::mat4 GetOrientationMatrix(const cvn::MediaSampleTime& frame) const;

 private:
  Kestrel::Object3D* parent_ = nullptr;
  bool enabled_ = true;
  std::shared_ptr<Stabilizer> stabilizer_;
};

}  // namespace olmrender
