/*
 * Holds the rules of the render-model record: which offsets it accepts, which category a type code
 * falls in and when two records can share one built model. An offset text is checked, parsed into
 * a fisheye model and, for versions 2 and 3, also kept as text; GetOffset later chooses among
 * these. The fisheye model is the shared centre: the version-1 text, the blend angle, the
 * comparison and the default facing are all taken from it.
 */
#include "RenderModel/render_model_type.h"

#include <cmath>
#include <sstream>

#include "Algo/AlgoUtil.h"
#include "Util/fisheye_models.h"
#include "Util/lens_config.h"
#include "Util/offset_util.h"
#include "Util/log_context.h"
#include "llog/llog.h"

namespace olmrender {

RenderModelType::RenderModelType(int32_t type) : type_(type) {}

std::string RenderModelType::TypeName(int32_t type) {
  switch (type) {
    case AUTO: return "AUTO";
    case SPHERE_AUTO: return "SPHERE_AUTO";
    case SPHERE_STITCHING: return "SPHERE_STITCHING";
    case SPHERE_EQUIRECTANGULAR: return "SPHERE_EQUIRECTANGULAR";
    case SPHERE_FISHEYE_DEWARP: return "SPHERE_FISHEYE_DEWARP";
    case PLANE_AUTO: return "PLANE_AUTO";
    case PLANE_STITCHING: return "PLANE_STITCHING";
    case PLANE_EQUIRECTANGULAR: return "PLANE_EQUIRECTANGULAR";
    case PLANE_FISHEYE_DEWARP: return "PLANE_FISHEYE_DEWARP";
    case PLANE: return "PLANE";
    default: return "Unknown: " + std::to_string(type);
  }
}

bool RenderModelType::RequireOffset() const {
  return type_ == SPHERE_STITCHING || type_ == SPHERE_FISHEYE_DEWARP ||
         type_ == PLANE_STITCHING || type_ == PLANE_FISHEYE_DEWARP;
}

// An empty offset skips both checks and goes on to drop the model. Whichever version is set last
// supplies the model, so after SetOffsetV3 the version-1 text read back is written from the
// version-3 model.
void RenderModelType::SetOffset(const std::string& offset, int version) {
  if (!offset.empty() && !OffsetUtil::HasLensConfig(offset)) {
    OLMRENDER_LOG(ERROR, RenderModelType) << "offset is not supported: " << offset;
    return;
  }
  if (!offset.empty() && OffsetUtil::GetOffsetVersion(offset) != version) {
    OLMRENDER_LOG(ERROR, RenderModelType) << "set offset, version not match, require: " << version
                << ", indeed: " << OffsetUtil::GetOffsetVersion(offset);
    return;
  }
  fisheyeModel_ = CreateFisheyeModelFromOffset(offset);
  // A newly parsed model replaces the old one together with its blend angle, so a stored template
  // angle is applied again. The cast drops the fraction: 7.9 becomes 7. The default of -1 means no
  // override.
  if (fisheyeModel_ && templateStitchBlendAngle_ >= 0) {
    fisheyeModel_->blendAngle_ = static_cast<int32_t>(templateStitchBlendAngle_);
  }
  switch (version) {
    // No text is stored for version 1, since the model writes it on request; the texts of versions
    // 2 and 3 stay as they were.
    case 1: break;
    case 2: offsetV2_ = offset; break;
    case 3: offsetV3_ = offset; break;
    default:
      OLMRENDER_LOG(ERROR, RenderModelType) << "set unkonw offset version: " << version;
      OLMRENDER_LOG(ERROR, RenderModelType) << "create fisheye model fail";
      fisheyeModel_.reset();
  }
}

void RenderModelType::SetOffsetAutoVersion(const std::string& offset) {
  if (!offset.empty()) {
    SetOffset(offset, OffsetUtil::GetOffsetVersion(offset));
    return;
  }
  // SetOffset with an empty version-2 text would clear just that text; here both go, so GetOffset
  // returns an empty string afterwards.
  fisheyeModel_.reset();
  offsetV2_.clear();
  offsetV3_.clear();
}

std::string RenderModelType::GetOffsetByVersion(int version) const {
  switch (version) {
    case 1: return fisheyeModel_ ? fisheyeModel_->ToString() : std::string();
    case 2: return offsetV2_;
    case 3: return offsetV3_;
    default: return "";
  }
}

std::string RenderModelType::GetOffset() const {
  const std::string v1 = GetOffsetByVersion(1);
  // The order is 3, 2, 1 when version 3 is preferred, else 1, 3, 2. As the version-1 text comes
  // from the current model, whatever its version, the second order reaches the stored texts only
  // if there is no model or its text is empty.
  const std::string candidates[3] = {preferOffsetV3_ ? offsetV3_ : v1,
                                     preferOffsetV3_ ? offsetV2_ : offsetV3_,
                                     preferOffsetV3_ ? v1 : offsetV2_};
  for (const std::string& candidate : candidates) {
    if (!candidate.empty()) return candidate;
  }
  return "";
}

void RenderModelType::SetTemplateStitchBlendAngle(float degrees) {
  templateStitchBlendAngle_ = degrees;
  // Copies of this record share the model and see the new angle too. A negative angle leaves the
  // present model as it is and just ends the override for offsets set later.
  if (fisheyeModel_ && degrees >= 0) fisheyeModel_->blendAngle_ = static_cast<int32_t>(degrees);
}

std::string RenderModelType::ToString() const {
  if (!RequireOffset()) return TypeName(type_);
  return TypeName(type_) + "(offset: " + (fisheyeModel_ ? fisheyeModel_->ToString() : "empty") +
         " )";
}

int32_t RenderModelType::GetCategory() const {
  // The bounds lean on the enum's numbers, so a new code placed inside a range takes that
  // category. The automatic codes 0, 1 and 10 match nothing and reach the fatal check: they must
  // be replaced by a concrete type before the call.
  if (type_ >= 2 && type_ <= 4) return 1;
  if (type_ >= 11 && type_ <= 13) return 2;
  if (type_ == PLANE || type_ == PLANE_REMAP) return 3;
  // The two-lens plane kinds of the stitching models.
  if (type_ == 14 || type_ == PLANE_MERCATOR) return kNoCategory;
  CHECK(false) << "RenderModelType::GetCategory with an unsupport type orwith an auto type: " << ToString();
  return kNoCategory;
}

bool RenderModelType::IsOffsetCompatible(int32_t type, const std::string& offset) {
  // These types pass with any text, even an empty or invalid one, so the test comes before the
  // checks on the offset.
  if (type == SPHERE_EQUIRECTANGULAR || type == PLANE_EQUIRECTANGULAR || type == PLANE) return true;
  if (offset.empty()) return false;
  if (!OffsetUtil::IsValidOffset(offset)) {
    OLMRENDER_LOG(INFO, RenderModelType) << "offset invalid: " << offset;
    return false;
  }
  const int lenses = OffsetUtil::GetLensCount(offset);
  // Stitching needs two lenses to join, dewarping one: a single-lens offset passes for type 4 and
  // fails for type 2.
  if (type == SPHERE_STITCHING || type == PLANE_STITCHING || type == 14) return lenses >= 2;
  if (type == SPHERE_FISHEYE_DEWARP || type == PLANE_FISHEYE_DEWARP) return lenses >= 1;
  return false;
}

ImageLayout RenderModelType::GetSecStreamImageLayout() const {
  if (secStreamLayoutSet_) return secStreamLayout_;
  return imageLayout_ == ImageLayout::RESPECTIVE_2_IMAGES ? ImageLayout(0) : imageLayout_;
}

// Floats are compared exactly. The stitch interval, the async switch and the culling switch are
// among the fields not compared, so a change in them alone keeps the model. A new field that a
// built model depends on has to be added here.
bool RenderModelType::IsSameModel(const RenderModelType& o) const {
  if (type_ != o.type_ || imageLayout_ != o.imageLayout_ || contentModel_ != o.contentModel_) return false;
  if (RequireOffset() != o.RequireOffset()) return false;
  if (RequireOffset()) {
    // Two records that both lack the model count as different, so a fisheye type without one does
    // not even match itself.
    if (!fisheyeModel_ || !o.fisheyeModel_) {
      OLMRENDER_LOG(ERROR, RenderModelType) << "RenderModelType need offset, but some fisheyeModel is empty.";
      return false;
    }
    if (!fisheyeModel_->IsEqual(*o.fisheyeModel_) || dynamicVertex_ != o.dynamicVertex_ ||
        fisheyeIndex_ != o.fisheyeIndex_)
      return false;
  }
  if (outputEquiType_ != o.outputEquiType_ || inputEquiType_ != o.inputEquiType_ ||
      dynamicStitchType_ != o.dynamicStitchType_ || imageFusion_ != o.imageFusion_ ||
      colorAdjust_ != o.colorAdjust_ || drone_ != o.drone_ || accuracyLevel_ != o.accuracyLevel_)
    return false;
  if (dynamicStitchBlendAngle_ != o.dynamicStitchBlendAngle_ || hwaccelFlags_ != o.hwaccelFlags_ ||
      glidelockMapWidth_ != o.glidelockMapWidth_ || glidelockMapHeight_ != o.glidelockMapHeight_)
    return false;
  return useIcoSphere_ == o.useIcoSphere_ && icoSphereDivideLevel_ == o.icoSphereDivideLevel_ &&
         sphereSlices_ == o.sphereSlices_ && sphereStacks_ == o.sphereStacks_ &&
         planeRotationDegree_ == o.planeRotationDegree_ && maxVerticalAngle_ == o.maxVerticalAngle_ &&
         fixedBoxFilteringSize_ == o.fixedBoxFilteringSize_ && povMode_ == o.povMode_;
}

void RenderModelType::PrintInfo() const {
  if (povMode_ != NONE && dynamicStitchType_ != 0)
    OLMRENDER_LOG(ERROR, RenderModelType)
        << "DynamicStitch is enable, But POV mode is enable too. DynamicStitch will be ignored.";
  std::ostringstream out;
  out << "\n type:" << type_ << ",\n imageLayout:" << static_cast<int>(imageLayout_.value())
      << ",\n fisheye index:" << fisheyeIndex_ << ",\n dynamicVertex:" << dynamicVertex_
      << ",\n outputEquiType:" << outputEquiType_ << ",\n inputEquiType:" << inputEquiType_
      << ",\n content model: " << contentModel_ << ",\n planeRotationDegree:" << planeRotationDegree_
      << ",\n slice:" << sphereSlices_ << ",\n stack:" << static_cast<int>(sphereStacks_)
      << ",\n fixed box filtering size: " << fixedBoxFilteringSize_ << ",\n maxVerticalAngle:" << maxVerticalAngle_
      << ",\n dynamicStitch Type:" << dynamicStitchType_ << ",\n frustomCullingEnable_:" << frustomCullingEnable_
      << ",\n useRotationMetaForFisheyeObjects:" << useRotationMetaForFisheyeObjects_
      << ",\n useExternalMap_:" << (useExternalMap_ ? "YES" : "NO");
  if (secStreamEnabled_) {
    out << ",\n secStream Enabled";
    if (secStreamLayoutSet_) out << ": " << static_cast<int>(secStreamLayout_.value());
  }
  if (templateStitchBlendAngle_ >= 0)
    out << ",\n custom template stitch blend angle: " << templateStitchBlendAngle_ << " degrees";
  const std::string offset = GetOffset();
  // The -1 marks a record without an offset and spares the version lookup on an empty text. It
  // also differs from 1, so the stitching details below are printed for such a record.
  const int version = offset.empty() ? -1 : OffsetUtil::GetOffsetVersion(offset);
  out << "\n Offse using: " << offset << ", version: " << version;
  if (dynamicStitchType_ != 0 || version != 1) {
    out << "\n dynamic stitch blend angle: " << dynamicStitchBlendAngle_ * 57.29578f << " degree"
        << "\n image fusion: " << (imageFusion_ ? "ON" : "OFF") << ",\n color adjust: " << (colorAdjust_ ? "ON" : "OFF")
        << ",\n sititch optimize:" << (stitchOptimize_ ? "true" : "false");
    if (stitchOptimize_) out << ",\n occlustion rate:" << occlusionRate_;
    out << ",\n accuracyLevel: " << accuracyLevel_ << ",\n map size: " << glidelockMapWidth_ << "x"
        << glidelockMapHeight_ << ",\n Drone flag:" << (drone_ ? "true" : "false") << ", hwaccel flags: " << hwaccelFlags_
        << ",\n async: " << (asyncStitch_ ? "YES" : "NO") << ", interval: " << stitchInterval_
        << ",\n coldshoe mode: " << coldshoeMode_
        << ",\n optical flow type: " << static_cast<OpticalFlowType>(opticalFlowType_);
  }
  out << "\n";
  OLMRENDER_LOG(INFO, RenderModelType) << out.str();
}

int32_t RenderModelType::GetDefaultFacing() const {
  if (!fisheyeModel_ || fisheyeModel_->lenses_.empty()) return 0;
  LensConfig config;
  GetLensConfig(config, fisheyeModel_->lenses_.front().lensType_, fisheyeModel_->lensVersion_);
  return config.defaultFacing;
}

glm::quat RenderModelType::DefaultFacingToQuat(int32_t facing) {
  if (facing != 1) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  // A quaternion takes half the angle: 1.5707964 is half of a half turn, giving w near 0 and y of
  // 1. A vector (x, y, z) becomes about (-x, y, -z), so front and back change places while up
  // stays up.
  return glm::quat(std::cos(1.5707964f), 0.0f, std::sin(1.5707964f), 0.0f);  // w, x, y, z
}

glm::mat4 RenderModelType::DefaultFacingToMatrix(int32_t facing) { return glm::mat4_cast(DefaultFacingToQuat(facing)); }

}  // namespace olmrender
