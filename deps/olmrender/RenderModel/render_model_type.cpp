#include "RenderModel/render_model_type.h"

#include "Util/fisheye_models.h"
#include "Util/offset_util.h"
#include "llog/llog.h"

namespace olmrender {
namespace {

constexpr const char* kContext = "olmrender::RenderModelType: ";

}  // namespace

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

void RenderModelType::SetOffset(const std::string& offset, int version) {
  if (!offset.empty() && !OffsetUtil::HasLensConfig(offset)) {
    LLOG(ERROR) << kContext << "offset is not supported: " << offset;
    return;
  }
  if (!offset.empty() && OffsetUtil::GetOffsetVersion(offset) != version) {
    LLOG(ERROR) << kContext << "set offset, version not match, require: " << version
                << ", indeed: " << OffsetUtil::GetOffsetVersion(offset);
    return;
  }
  fisheyeModel_ = CreateFisheyeModelFromOffset(offset);
  if (fisheyeModel_ && templateStitchBlendAngle_ >= 0) {
    fisheyeModel_->blendAngle_ = static_cast<int32_t>(templateStitchBlendAngle_);
  }
  switch (version) {
    case 1: break;
    case 2: offsetV2_ = offset; break;
    case 3: offsetV3_ = offset; break;
    default:
      LLOG(ERROR) << kContext << "set unkonw offset version: " << version;
      LLOG(ERROR) << kContext << "create fisheye model fail";
      fisheyeModel_.reset();
  }
}

void RenderModelType::SetOffsetAutoVersion(const std::string& offset) {
  if (!offset.empty()) {
    SetOffset(offset, OffsetUtil::GetOffsetVersion(offset));
    return;
  }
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
  if (fisheyeModel_ && degrees >= 0) fisheyeModel_->blendAngle_ = static_cast<int32_t>(degrees);
}

std::string RenderModelType::ToString() const {
  if (!RequireOffset()) return TypeName(type_);
  return TypeName(type_) + "(offset: " + (fisheyeModel_ ? fisheyeModel_->ToString() : "empty") +
         " )";
}

}  // namespace olmrender
