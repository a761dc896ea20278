/*
 * Turns a footage description and a preferred render model into the model to draw with. The main
 * overload settles the type first, then stores the rewritten offsets, because the check for a
 * missing offset needs both. After that it falls back or repairs options, and the camera-specific
 * switches come last. The overloads taking an asset read its description and feed the same path.
 * Nothing is kept between calls: the work is done on a copy of `preferred`, which is returned.
 */
#include "Source/source.h"

#include "Source/camera_name.h"
#include "llog/llog.h"

namespace olmrender {
namespace {

constexpr const char* kContext = "olmrender::Source::ResolveRenderModelType: ";

// An unset flag counts as false, so a description that lacks a field takes the same branch as one
// that denies it.
bool IsSet(const std::optional<bool>& flag) { return flag.value_or(false); }

// The type chosen for a SPHERE_AUTO (plane false) or PLANE_AUTO request.
int32_t ChooseType(const AssetInfo& info, bool plane, int lensType, int lensCount) {
  // Lens geometry matters only for camera originals with a positive lens count. Other footage,
  // including an original with lens count 0, is judged by its equirectangular flag alone.
  if (IsSet(info.isCameraOriginal) && lensCount > 0) {
    if (lensCount == 1) {
      if (lensType == 30 && IsSet(info.isPlane)) return RenderModelType::PLANE;
      // A missing isVideo also counts as a photo: lens 34 with neither flag set gives PLANE, while
      // a video without isGlidelockOnline goes on to the fisheye choice.
      if (lensType == 34 || lensType == 35) {
        // Photos of these lenses are shown flat.
        if (IsSet(info.isGlidelockOnline) || !IsSet(info.isVideo)) return RenderModelType::PLANE;
      } else if ((lensType == 41 || lensType == 50 || lensType == 81) &&
                 IsSet(info.isGlidelockOnline)) {
        return RenderModelType::PLANE;
      }
      return plane ? RenderModelType::PLANE_FISHEYE_DEWARP : RenderModelType::SPHERE_FISHEYE_DEWARP;
    }
    if (lensCount == 2) {
      // In this mode two-lens footage is dewarped instead of stitched: a PLANE_AUTO request gives
      // PLANE_FISHEYE_DEWARP here, but PLANE_STITCHING when the flag is off.
      if (IsSet(info.isMorph180Mode)) {
        return plane ? RenderModelType::PLANE_FISHEYE_DEWARP
                     : RenderModelType::SPHERE_FISHEYE_DEWARP;
      }
      return plane ? RenderModelType::PLANE_STITCHING : RenderModelType::SPHERE_STITCHING;
    }
    // Three or more lenses end here, since the outer condition already excluded zero and below.
    LLOG(WARNING) << kContext << "lens count not expected: " << lensCount;
    return RenderModelType::PLANE;
  }
  if (IsSet(info.isEquirectangular)) {
    return plane ? RenderModelType::PLANE_EQUIRECTANGULAR : RenderModelType::SPHERE_EQUIRECTANGULAR;
  }
  return RenderModelType::PLANE;
}

// Stores either the merged offset alone or each version separately; every text that is not empty
// is rewritten for rendering before it is stored.
void StoreOffsets(const AssetInfo& info, const OffsetConvertStates& states,
                  RenderModelType& result) {
  const std::string offset1 = info.offset.value_or("");
  const std::string offset2 = info.offsetV2.value_or("");
  const std::string offset3 = info.offsetV3.value_or("");
  auto rewritten = [&](const std::string& text) {
    return OffsetUtil::ResolveRenderOffset(info, text, states);
  };
  const std::string merged = OffsetUtil::MergeToV3Offset(offset1, offset2, offset3);
  if (!merged.empty()) {
    result.SetOffsetAutoVersion("");
    result.SetOffsetAutoVersion(rewritten(merged));
    return;
  }
  // An absent version makes no setter call, so its empty text does not overwrite an offset that
  // came in with `preferred`.
  if (!offset3.empty()) result.SetOffsetV3(rewritten(offset3));
  if (!offset2.empty()) result.SetOffsetV2(rewritten(offset2));
  if (!offset1.empty()) result.SetOffsetAutoVersion(rewritten(offset1));
}

// Brings the stitch optimisation into line with the footage, in both directions. Bullet-time
// footage of lens 30 loses the option if it was on; bullet-time footage of lens 41 gains it if it
// was off and a dynamic stitch type is set. An enabled option without a dynamic stitch type is
// only logged.
void CheckBulletTimeStitchOptimize(const AssetInfo& info, int lensType, RenderModelType& result) {
  const bool bulletTime41 = lensType == 41 && IsSet(info.isBulletTime);
  if (result.IsStitchOptimize()) {
    if (result.GetDynamicStitchType() == 0) {
      LLOG(WARNING) << kContext
                    << "RenderModelType::BulletTimeDynamicStitchOptimize MUST with DynamicStitch.";
    }
    if (lensType != 41 && IsSet(info.isBulletTime)) {
      LLOG(WARNING) << kContext
                    << "RenderModelType::BulletTimeDynamicStitchOptimize can only be set with "
                       "SOLOXS BulletTime Video.";
      LLOG(WARNING) << kContext << "NOTE:BulletTimeDynamicStitch is be reset to false!!!";
      result.SetStitchOptimize(false);
    }
  } else if (result.GetDynamicStitchType() != 0 && bulletTime41) {
    LLOG(WARNING) << kContext
                  << "Asset is SOLOXS BulletTime Video, "
                     "RenderModelType::BulletTimeDynamicStitchOptimize(true) is suggested.";
    LLOG(WARNING) << kContext << "NOTE:BulletTimeDynamicStitch is be seted to true!!!";
    result.SetStitchOptimize(true);
  }
}

}  // namespace

RenderModelType Source::ResolveRenderModelType(const AssetInfo& info,
                                               const OffsetConvertStates& states,
                                               const RenderModelType& preferred) {
  const int lensType = info.lensType.value_or(-1);
  const int lensCount = info.lensCount.value_or(0);
  const std::string cameraName = info.cameraName.value_or("");

  int32_t type = preferred.GetType();
  if (type == RenderModelType::AUTO) type = RenderModelType::SPHERE_AUTO;
  if (type == RenderModelType::SPHERE_AUTO || type == RenderModelType::PLANE_AUTO) {
    type = ChooseType(info, type == RenderModelType::PLANE_AUTO, lensType, lensCount);
  }
  RenderModelType result = preferred;
  result.SetType(type);

  StoreOffsets(info, states, result);

  // Tested after the rewriting, so an offset that was present but came out empty also leads to
  // PLANE.
  if (result.RequireOffset() && result.GetOffset().empty()) {
    LLOG(ERROR) << kContext << "asset does not contain an supported offset, down-grade to PLANE from"
                << result.ToString();
    result.SetType(RenderModelType::PLANE);
  }
  // Has to precede CheckBulletTimeStitchOptimize, which reads the dynamic stitch type: once it is
  // 0 here, that check no longer switches the optimisation on for a single lens.
  if ((!result.GetOffsetV3().empty() || !result.GetOffsetV2().empty()) && lensCount == 1 &&
      result.GetDynamicStitchType() != 0) {
    LLOG(ERROR) << kContext << "SingleLens Asset with not UNDEFINED is invalid. Change to UNDEFINED.";
    result.SetDynamicStitchType(0);
  }
  // Reads the type from `result`, so footage that just fell back to PLANE gets its rotation too.
  if (result.GetType() == RenderModelType::PLANE && cameraName == kCameraNameDart.text()) {
    result.SetPlaneRotationDegree(info.planeRotationDegree.value_or(0));
  }
  if (info.batteryType.value_or(0) == 2 && cameraName == kCameraNameSoloR.text()) {
    result.BulletTimeDynamicStitchOptimize(true);
    result.SetTemplateStitchBlendAngle(12.0f);
  }
  CheckBulletTimeStitchOptimize(info, lensType, result);
  // The conflict is only logged; both options stay as they are.
  if (result.IsImageFusionEnable() && result.IsColorAdjustEnable()) {
    LLOG(WARNING) << kContext
                  << "Both ImageFusionEnable and ColorAdjustEnable cannot be true. A Binary Choice";
  }
  if (IsSet(info.isVideoSelfie)) {
    result.SetStitchPresetA(true);
    result.SetFisheyeObjectSwitch1(true);
  }
  // Has to follow CheckBulletTimeStitchOptimize, which clears the option on bullet-time footage of
  // lens types other than 41 and would undo this setting.
  if (IsSet(info.isBulletTime) && cameraName == kCameraNameApex3.text()) {
    result.SetStitchPresetB(true);
    result.SetStitchOptimize(true);
  }
  if (cameraName == kCameraNameEmber.text()) result.SetStitchPresetC(true);
  return result;
}

RenderModelType Source::ResolveRenderModelType(const AssetInfo& info,
                                               const RenderModelType& preferred) {
  return ResolveRenderModelType(info, OffsetConvertStates(), preferred);
}

RenderModelType Source::ResolveRenderModelType(Asset* asset, const RenderModelType& preferred) {
  AssetInfo info;
  // A null asset leaves the description empty, which still gives an answer: with no lens count and
  // no flags, an automatic request becomes PLANE.
  if (asset) asset->GetDescMetadata(info);
  return ResolveRenderModelType(info, OffsetConvertStates(), preferred);
}

std::string Source::ResolveRenderOffset(Asset* asset, const OffsetConvertStates& states) {
  AssetInfo info;
  if (asset) asset->GetDescMetadata(info);
  return ResolveRenderOffset(info, states);
}

std::string Source::ResolveRenderOffset(const AssetInfo& info, const OffsetConvertStates& states) {
  return OffsetUtil::ResolveRenderOffsetByPriority(info, {3, 2, 1}, states);
}

}  // namespace olmrender
