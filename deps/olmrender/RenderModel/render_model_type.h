// The value record that selects a render model for a footage and configures
// it: the model type, the lens offsets (the version-1 one parsed into a
// fisheye model) and the stitching switches. Copies share the fisheye model.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>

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

  enum PovMode : int32_t { NONE = 0, ASPECT_4x3_TO_16x9 = 1 };
  // The category of a type code: 1 sphere, 2 plane panorama, 3 flat picture.
  static constexpr int32_t kNoCategory = 0;

  explicit RenderModelType(int32_t type);

  // The printable name of a type code; "Unknown: <code>" for codes without one.
  static std::string TypeName(int32_t type);

  int32_t GetType() const { return type_; }
  void SetType(int32_t type) { type_ = type; }
  // The types drawn from fisheye lenses, which need an offset.
  bool RequireOffset() const;
  // 1 for codes 2-4, 2 for 11-13, 3 for 20 and 21; kNoCategory for 14 and 15,
  // which no model of this library draws. Any other code (the automatic
  // requests, unlisted codes) is a fatal check.
  int32_t GetCategory() const;
  // Whether the offset carries the lenses the type needs.
  static bool IsOffsetCompatible(int32_t type, const std::string& offset);
  bool IsOffsetCompatible(const std::string& offset) const { return IsOffsetCompatible(type_, offset); }
  // Whether a model built for `other` can stay as it is for this record.
  bool IsSameModel(const RenderModelType& other) const;
  // Logs the record at info severity.
  void PrintInfo() const;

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
  // Handed by the dynamic stitcher to its blender.
  bool IsBulletTimeDynamicStitchOptimize() const { return bulletTimeDynamicStitchOptimize_; }
  void BulletTimeDynamicStitchOptimize(bool optimize) { bulletTimeDynamicStitchOptimize_ = optimize; }
  // The stitch optimisation of bullet-time footage: the fisheye render
  // objects weigh the lenses by the fisheye-alpha map.
  bool IsStitchOptimize() const { return stitchOptimize_; }
  void SetStitchOptimize(bool optimize) { stitchOptimize_ = optimize; }
  bool GetFisheyeObjectSwitch1() const { return fisheyeObjectSwitch1_; }
  void SetFisheyeObjectSwitch1(bool on) { fisheyeObjectSwitch1_ = on; }
  bool IsStitchPresetA() const { return stitchPresetA_; }
  void SetStitchPresetA(bool on) { stitchPresetA_ = on; }
  bool IsStitchPresetB() const { return stitchPresetB_; }
  void SetStitchPresetB(bool on) { stitchPresetB_ = on; }
  bool IsStitchPresetC() const { return stitchPresetC_; }
  void SetStitchPresetC(bool on) { stitchPresetC_ = on; }

  bool IsSecStreamEnabled() const { return secStreamEnabled_; }
  void EnableSecStream(bool enable) { secStreamEnabled_ = enable; }
  // The layout set explicitly; else 0 when the main layout is
  // RESPECTIVE_2_IMAGES, else the main layout.
  ImageLayout GetSecStreamImageLayout() const;
  void SetSecStreamImageLayout(ImageLayout layout) {
    secStreamLayout_ = layout;
    secStreamLayoutSet_ = true;
  }
  bool IsFrustomCullingEnable() const { return frustomCullingEnable_; }
  void SetFrustomCullingEnable(bool enable) { frustomCullingEnable_ = enable; }
  bool IsUseExteranlMapWhileDynamicStitch() const { return useExternalMap_; }
  void SetUseExteranlMapWhileDynamicStitch(bool use) { useExternalMap_ = use; }
  int32_t GetAccuracyLevel() const { return accuracyLevel_; }
  void SetAccuracyLevel(int32_t level) { accuracyLevel_ = level; }
  bool IsDrone() const { return drone_; }
  void SetDrone(bool drone) { drone_ = drone; }
  int32_t GetOpticalFlowType() const { return opticalFlowType_; }
  void SetOpticalFlowType(int32_t type) { opticalFlowType_ = type; }
  float GetDynamicStitchBlendAngle() const { return dynamicStitchBlendAngle_; }
  void SetDynamicStitchBlendAngle(float radians) { dynamicStitchBlendAngle_ = radians; }
  int32_t GetHwaccelFlags() const { return hwaccelFlags_; }
  void SetHwaccelFlags(int32_t flags) { hwaccelFlags_ = flags; }
  bool IsAsyncStitch() const { return asyncStitch_; }
  void SetAsyncStitch(bool async) { asyncStitch_ = async; }
  int32_t GetStitchInterval() const { return stitchInterval_; }
  void SetStitchInterval(int32_t interval) { stitchInterval_ = interval; }
  int32_t GetColdshoeMode() const { return coldshoeMode_; }
  void SetColdshoeMode(int32_t mode) { coldshoeMode_ = mode; }
  bool IsUseIcoSphere() const { return useIcoSphere_; }
  void SetUseIcoSphere(bool use) { useIcoSphere_ = use; }
  uint32_t GetSphereSlices() const { return sphereSlices_; }
  void SetSphereSlices(uint32_t slices) { sphereSlices_ = slices; }
  uint8_t GetSphereStacks() const { return sphereStacks_; }
  void SetSphereStacks(uint8_t stacks) { sphereStacks_ = stacks; }
  uint32_t GetIcoSphereDivideLevel() const { return icoSphereDivideLevel_; }
  void SetIcoSphereDivideLevel(uint32_t level) { icoSphereDivideLevel_ = level; }
  std::pair<uint32_t, uint32_t> GetGlidelockMapSize() const { return {glidelockMapWidth_, glidelockMapHeight_}; }
  void SetGlidelockMapSize(uint32_t width, uint32_t height) {
    glidelockMapWidth_ = width;
    glidelockMapHeight_ = height;
  }
  std::pair<int32_t, int32_t> GetPovOutputSize() const { return {povOutputWidth_, povOutputHeight_}; }
  void SetPovOutputSize(int32_t width, int32_t height) {
    povOutputWidth_ = width;
    povOutputHeight_ = height;
  }
  float GetFixedBoxFilteringSize() const { return fixedBoxFilteringSize_; }
  void SetFixedBoxFilteringSize(float size) { fixedBoxFilteringSize_ = size; }
  int32_t IsFractionalBoxFiltering() const { return fractionalBoxFiltering_; }
  void SetFractionalBoxFiltering(int32_t fractional) { fractionalBoxFiltering_ = fractional; }
  int32_t GetPovMode() const { return povMode_; }
  void SetPovMode(int32_t mode) { povMode_ = mode; }
  float GetOcclusionRate() const { return occlusionRate_; }
  void SetOcclusionRate(float rate) { occlusionRate_ = rate; }
  bool IsUseRotationMetaForFisheyeObjects() const { return useRotationMetaForFisheyeObjects_; }
  void SetUseRotationMetaForFisheyeObjects(bool use) { useRotationMetaForFisheyeObjects_ = use; }

  bool IsBlenderAngleOptimize() const { return blenderAngleOptimize_; }
  void SetBlenderAngleOptimize(bool on) { blenderAngleOptimize_ = on; }
  bool GetBlenderSwitch1() const { return blenderSwitch1_; }
  bool GetBlenderSwitch2() const { return blenderSwitch2_; }
  bool GetBlenderSwitch3() const { return blenderSwitch3_; }
  bool GetBlenderSwitch4() const { return blenderSwitch4_; }
  void SetBlenderSwitch1(bool on) { blenderSwitch1_ = on; }
  void SetBlenderSwitch2(bool on) { blenderSwitch2_ = on; }
  void SetBlenderSwitch3(bool on) { blenderSwitch3_ = on; }
  void SetBlenderSwitch4(bool on) { blenderSwitch4_ = on; }
  int32_t GetStitchModeOfDIS() const { return stitchModeOfDIS_; }
  void SetStitchModeOfDIS(int32_t mode) { stitchModeOfDIS_ = mode; }
  // The level; the tag is copied into `tag` when one is given.
  int32_t GetTrace(std::string* tag = nullptr) const {
    if (tag) *tag = traceTag_;
    return traceLevel_;
  }
  void SetTrace(int32_t level, const std::string& tag) {
    traceLevel_ = level;
    traceTag_ = tag;
  }
  int32_t GetOpticalFlowResolutionLevel() const { return opticalFlowResolutionLevel_; }
  void SetOpticalFlowResolutionLevel(int32_t level) { opticalFlowResolutionLevel_ = level; }
  bool GetFisheyeObjectSwitch2() const { return fisheyeObjectSwitch2_; }
  void SetFisheyeObjectSwitch2(bool on) { fisheyeObjectSwitch2_ = on; }

  // 0 without a fisheye model; else the lens configuration's facing of the
  // first lens's type and the model's version (1 when it defines none).
  int32_t GetDefaultFacing() const;
  // Facing 1: half a turn about y; any other: the identity.
  static glm::quat DefaultFacingToQuat(int32_t facing);
  static glm::mat4 DefaultFacingToMatrix(int32_t facing);
  glm::mat4 GetDefaultFacingMatrix() const { return DefaultFacingToMatrix(GetDefaultFacing()); }

  // The type name, with the model's offset text for the fisheye types.
  std::string ToString() const;

 private:
  int32_t type_;
  ImageLayout imageLayout_;
  ImageLayout secStreamLayout_ = 0;
  bool secStreamLayoutSet_ = false;
  bool secStreamEnabled_ = false;
  int32_t contentModel_ = 0;
  std::shared_ptr<FisheyeModel> fisheyeModel_;
  int32_t fisheyeIndex_ = 0;
  bool dynamicVertex_ = false;
  bool frustomCullingEnable_ = true;
  bool useExternalMap_ = false;
  int32_t dynamicStitchType_ = 0;
  int32_t accuracyLevel_ = 0;
  bool drone_ = false;
  bool imageFusion_ = false;
  bool colorAdjust_ = false;
  bool blenderAngleOptimize_ = false;
  bool blenderSwitch1_ = false;
  bool blenderSwitch2_ = false;
  bool blenderSwitch3_ = false;
  int32_t stitchModeOfDIS_ = 1;
  bool blenderSwitch4_ = false;
  int32_t opticalFlowType_ = 0;
  float dynamicStitchBlendAngle_ = 0.10471976f;  // 6 degrees
  float templateStitchBlendAngle_ = -1.0f;
  int32_t hwaccelFlags_ = 15;
  bool asyncStitch_ = false;
  int32_t stitchInterval_ = 0;
  int32_t coldshoeMode_ = 0;
  int32_t outputEquiType_ = 0;
  int32_t inputEquiType_ = 0;
  bool useIcoSphere_ = false;
  uint32_t sphereSlices_ = 100;
  uint8_t sphereStacks_ = 50;
  uint32_t icoSphereDivideLevel_ = 1;
  int32_t planeRotationDegree_ = 0;
  float maxVerticalAngle_ = 1.0471976f;  // 60 degrees
  uint32_t glidelockMapWidth_ = 200;
  uint32_t glidelockMapHeight_ = 100;
  int32_t povOutputWidth_ = 800;
  int32_t povOutputHeight_ = 800;
  float fixedBoxFilteringSize_ = 0.0f;
  int32_t fractionalBoxFiltering_ = 0;
  int32_t povMode_ = NONE;
  bool bulletTimeDynamicStitchOptimize_ = false;
  bool stitchOptimize_ = false;
  float occlusionRate_ = 0.0f;
  std::string offsetV2_;
  std::string offsetV3_;
  bool preferOffsetV3_ = true;
  bool useRotationMetaForFisheyeObjects_ = false;
  int32_t traceLevel_ = 0;
  std::string traceTag_;
  int32_t opticalFlowResolutionLevel_ = 0;
  bool fisheyeObjectSwitch1_ = false;
  bool stitchPresetA_ = false;
  bool stitchPresetB_ = false;
  bool fisheyeObjectSwitch2_ = true;
  bool stitchPresetC_ = false;
};

}  // namespace olmrender
