// The value record that selects a render model for a footage and configures
// it: the model type, the lens offsets (the version-1 one parsed into a
// fisheye model) and the stitching switches. Copies share the fisheye model.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "RenderModel/fisheye_model.h"
#include "Source/image_layout.h"

namespace olmrender {

class RenderModelType {
 public:
  enum Type : int32_t {
    AUTO = 0,
    SPHERE_AUTO = 1,
    SPHERE_STITCHING = 2,
    SPHERE_EQUIRECTANGULAR = 3,
    SPHERE_FISHEYE_DEWARP = 4,
    PLANE_AUTO = 10,
    PLANE_STITCHING = 11,
    PLANE_EQUIRECTANGULAR = 12,
    PLANE_FISHEYE_DEWARP = 13,
    PLANE_MERCATOR = 15,
    PLANE = 20,
    PLANE_REMAP = 21,
  };

  explicit RenderModelType(int32_t type);

  // The printable name of a type code; "Unknown: <code>" for codes without one.
  static std::string TypeName(int32_t type);

  int32_t GetType() const { return type_; }
  void SetType(int32_t type) { type_ = type; }
  // The types drawn from fisheye lenses, which need an offset.
  bool RequireOffset() const;

  // Refused (logged, nothing changed) for an offset without a lens
  // configuration or of another version; an empty offset drops the model.
  void SetOffset(const std::string& offset, int version);
  // A non-empty offset with its own version; an empty one drops the model
  // and both stored texts.
  void SetOffsetAutoVersion(const std::string& offset);
  void SetOffsetV1(const std::string& offset) { SetOffset(offset, 1); }
  void SetOffsetV2(const std::string& offset) { SetOffset(offset, 2); }
  void SetOffsetV3(const std::string& offset) { SetOffset(offset, 3); }
  // The first non-empty of the version-3 text, the version-2 text and the
  // model's text (the model first when version 3 is not preferred).
  std::string GetOffset() const;
  std::string GetOffsetByVersion(int version) const;
  std::string GetOffsetV1() const { return GetOffsetByVersion(1); }
  std::string GetOffsetV2() const { return offsetV2_; }
  std::string GetOffsetV3() const { return offsetV3_; }
  bool IsPreferOffsetV3() const { return preferOffsetV3_; }
  void SetPreferOffsetV3(bool prefer) { preferOffsetV3_ = prefer; }

  ImageLayout GetImageLayout() const { return imageLayout_; }
  void SetImageLayout(ImageLayout layout) { imageLayout_ = layout; }
  int32_t GetContentModel() const { return contentModel_; }
  void SetContentModel(int32_t model) { contentModel_ = model; }
  std::shared_ptr<FisheyeModel> GetFisheyeModel() const { return fisheyeModel_; }
  void SetFisheyeModel(std::shared_ptr<FisheyeModel> model) { fisheyeModel_ = std::move(model); }
  int32_t GetFisheyeIndex() const { return fisheyeIndex_; }
  void SetFisheyeIndex(int32_t index) { fisheyeIndex_ = index; }
  bool IsDynamicVertex() const { return dynamicVertex_; }
  void SetDynamicVertex(bool dynamic) { dynamicVertex_ = dynamic; }
  int32_t GetDynamicStitchType() const { return dynamicStitchType_; }
  void SetDynamicStitchType(int32_t type) { dynamicStitchType_ = type; }
  bool IsImageFusionEnable() const { return imageFusion_; }
  void ImageFusionEnable(bool enable) { imageFusion_ = enable; }
  bool IsColorAdjustEnable() const { return colorAdjust_; }
  void ColorAdjustEnable(bool enable) { colorAdjust_ = enable; }
  float GetTemplateStitchBlendAngle() const { return templateStitchBlendAngle_; }
  // Degrees; a non-negative angle also becomes the model's blend angle.
  void SetTemplateStitchBlendAngle(float degrees);
  int32_t GetOutputEquiType() const { return outputEquiType_; }
  void SetOutputEquiType(int32_t type) { outputEquiType_ = type; }
  int32_t GetInputEquiType() const { return inputEquiType_; }
  void SetInputEquiType(int32_t type) { inputEquiType_ = type; }
  int32_t GetPlaneRotationDegree() const { return planeRotationDegree_; }
  void SetPlaneRotationDegree(int32_t degree) { planeRotationDegree_ = degree; }
  float GetMaxVerticalAngle() const { return maxVerticalAngle_; }
  void SetMaxVerticalAngle(float radians) { maxVerticalAngle_ = radians; }
  bool IsBulletTimeDynamicStitchOptimize() const { return bulletTimeDynamicStitchOptimize_; }
  void BulletTimeDynamicStitchOptimize(bool optimize) { bulletTimeDynamicStitchOptimize_ = optimize; }
  bool GetFisheyeObjectSwitch1() const { return fisheyeObjectSwitch1_; }
  void SetFisheyeObjectSwitch1(bool on) { fisheyeObjectSwitch1_ = on; }
  bool IsStitchPresetA() const { return stitchPresetA_; }
  void SetStitchPresetA(bool on) { stitchPresetA_ = on; }
  bool IsStitchPresetB() const { return stitchPresetB_; }
  void SetStitchPresetB(bool on) { stitchPresetB_ = on; }
  bool IsStitchPresetC() const { return stitchPresetC_; }
  void SetStitchPresetC(bool on) { stitchPresetC_ = on; }

  // The type name, with the model's offset text for the fisheye types.
  std::string ToString() const;

 private:
  int32_t type_;
  ImageLayout imageLayout_;
  int32_t contentModel_ = 0;
  std::shared_ptr<FisheyeModel> fisheyeModel_;
  int32_t fisheyeIndex_ = 0;
  bool dynamicVertex_ = false;
  int32_t dynamicStitchType_ = 0;
  bool imageFusion_ = false;
  bool colorAdjust_ = false;
  float templateStitchBlendAngle_ = -1.0f;
  int32_t outputEquiType_ = 0;
  int32_t inputEquiType_ = 0;
  int32_t planeRotationDegree_ = 0;
  float maxVerticalAngle_ = 1.0471976f;  // 60 degrees
  bool bulletTimeDynamicStitchOptimize_ = false;
  std::string offsetV2_;
  std::string offsetV3_;
  bool preferOffsetV3_ = true;
  bool fisheyeObjectSwitch1_ = false;
  bool stitchPresetA_ = false;
  bool stitchPresetB_ = false;
  bool stitchPresetC_ = false;
};

}  // namespace olmrender
