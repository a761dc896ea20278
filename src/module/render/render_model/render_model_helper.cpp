/*
 * Turns the footage kind, camera and speed in a file's metadata into a render-model type, and
 * builds the model that can draw such a type. ResolveRenderType runs the same type rules over a
 * repair unit's records to class its footage. Two further helpers set up a camera controller.
 * Missing input ends in a fallback value, an empty pointer or an untouched camera.
 */
#include "render/render_model/render_model_helper.h"

#include <QStringList>

#include "RenderModel/plane_render_model.h"
#include "RenderModel/plane_stitching_render_model.h"
#include "RenderModel/sphere_render_model.h"
#include "Source/source.h"
#include "Util/offset_util.h"
#include "llog/llog.h"
#include "model/repair_file_info.h"
#include "util/angle.h"

namespace repair {

namespace {

using olmrender::RenderModelType;

// Slow motion moves two kinds, in opposite ways for the Dart: a slow Dart's kind 3 becomes a
// plane, while a slow kind 5 of another camera is dewarped as fisheye.
int TypeCode(const std::shared_ptr<BaseMetaData>& meta) {
  if (!meta) return RenderModelType::PLANE;
  const bool dart = meta->GetCameraModel() == olmrender::kCameraNameDart;
  const bool slow = meta->IsSlowMotion();
  switch (meta->GetImageLayout()) {  // the footage kind
    case 2: return RenderModelType::PLANE_STITCHING;
    case 3: return dart && slow ? RenderModelType::PLANE : RenderModelType::SPHERE_FISHEYE_DEWARP;
    case 4: return RenderModelType::PLANE_EQUIRECTANGULAR;
    case 5: return !dart && slow ? RenderModelType::SPHERE_FISHEYE_DEWARP : RenderModelType::PLANE;
    case 6: return RenderModelType::SPHERE_STITCHING;
    default: return RenderModelType::PLANE;
  }
}

}  // namespace

RenderModelType RenderModelHelper::BuildRenderModelOption(const std::shared_ptr<BaseMetaData>& meta,
                                                          bool useExternalMap) {
  // Kept apart from the type, which the asset's description may change below: the stitching
  // switches follow the code of the record, not the refined type.
  const int code = TypeCode(meta);
  RenderModelType type(code);
  // The asset's own description refines the record; no offset conversion is asked for.
  if (meta && meta->GetAssetInfo())
    type = olmrender::Source::ResolveRenderModelType(*meta->GetAssetInfo(), olmrender::OffsetConvertStates(), type);
  type.SetContentModel(11);
  // Of the codes TypeCode returns, only the two stitching ones pass here. Null metadata gives
  // PLANE and stays out.
  if (code <= 3 || code == RenderModelType::PLANE_STITCHING) {
    if (useExternalMap) type.SetUseExteranlMapWhileDynamicStitch(true);
    const olmrender::CameraName camera = meta ? meta->GetCameraModel() : olmrender::CameraName();
    const bool withoutDynamicVertex = camera == olmrender::kCameraNameWisp || camera == olmrender::kCameraNamePebble ||
                                      camera == olmrender::kCameraNamePebbleS || camera == olmrender::kCameraNameSolo;
    type.SetDynamicVertex(!withoutDynamicVertex);
    type.SetDynamicStitchType(2);
    type.ImageFusionEnable(true);
    type.SetOpticalFlowType(1);
  }
  // Set after the asset's description was applied, so the record's layout is the one that stays.
  if (meta) type.SetImageLayout(meta->GetRenderImageLayout());
  return type;
}

std::shared_ptr<olmrender::RenderModel> RenderModelHelper::CreateRenderModel(const RenderModelType& type) {
  if (type.GetType() == RenderModelType::AUTO) {
    LLOG(ERROR) << "create plain model when type is auto";
    return std::make_shared<olmrender::PlaneRenderModel>(type);
  }
  const int32_t code = type.GetType();
  // Checked before each GetCategory call, as other codes have no category. Category 3 is flat, 2
  // is plane stitching and 1 is a sphere.
  const bool hasCategory = (code >= 2 && code <= 4) || (code >= 11 && code <= 13) || code == 20 || code == 21;
  if (hasCategory && type.GetCategory() == 3) return std::make_shared<olmrender::PlaneRenderModel>(type);
  // The lens kinds need lenses their offset describes: without them no object
  // draws the type, and no model is made (logged).
  if (hasCategory && type.GetCategory() == 2 && olmrender::PlaneStitchingRenderModel::CanDraw(type))
    return std::make_shared<olmrender::PlaneStitchingRenderModel>(type);
  if (hasCategory && type.GetCategory() == 1 && olmrender::SphereRenderModel::CanDraw(type))
    return std::make_shared<olmrender::SphereRenderModel>(type);
  LLOG(WARNING) << "no render model for " << type.ToString() << ": no render object draws its lenses";
  return nullptr;
}

// The camera decides the result, so the first usable metadata is searched for: the refer metadata
// of a paired record, then the first record's own. Without a camera model, the unit is Plain if it
// has refer metadata and Unknown if not.
BaseRepairUnit::RenderType RenderModelHelper::ResolveRenderType(const std::shared_ptr<BaseRepairUnit>& unit) {
  using RenderType = BaseRepairUnit::RenderType;
  if (!unit) {
    LLOG(ERROR) << "unit is null";
    return RenderType::Unknown;
  }
  const auto infos = unit->GetRepairFileInfos();
  if (infos.empty()) {
    LLOG(ERROR) << "repair info is empty";
    return RenderType::Unknown;
  }
  QStringList paired;
  std::shared_ptr<BaseMetaData> chosen;
  for (const auto& info : infos) {
    // A record counts as paired only with both a file and a refer file. The loop runs on after the
    // metadata is chosen because the number of pairs matters below.
    if (!info || info->GetFilePath().isEmpty() || info->GetReferFile().isEmpty()) continue;
    paired.append(info->GetFilePath());
    const auto refer = info->GetRepairReferMeta();
    if (!chosen && refer && refer->GetCameraModel()) chosen = refer;
  }
  if (!chosen && infos.front()) chosen = infos.front()->GetRepairMeta();
  const RenderType fallback = unit->GetReferMeta() ? RenderType::Plain : RenderType::Unknown;
  if (!chosen || !chosen->GetCameraModel()) return fallback;

  const RenderModelType type = BuildRenderModelOption(chosen, false);
  switch (type.GetType()) {
    case RenderModelType::SPHERE_STITCHING:
    case RenderModelType::SPHERE_FISHEYE_DEWARP:
      return RenderType::SingleFishEye;
    case RenderModelType::PLANE_STITCHING:
      // Layout 2 needs exactly two paired files to be panoramic: two give Pano, one or three give
      // Plain. With another layout the count doesn't matter.
      return type.GetImageLayout() == 2 && paired.size() != 2 ? RenderType::Plain : RenderType::Pano;
    case RenderModelType::PLANE_EQUIRECTANGULAR:
    case RenderModelType::PLANE:
      return RenderType::Plain;
    default:
      return fallback;
  }
}

void RenderModelHelper::ApplySelfieCameraPose(const std::shared_ptr<olmrender::BaseCameraController>& camera) {
  if (!camera) return;
  // The controller takes radians, so -90 degrees is passed as about -1.571 and 180 as about 3.142.
  camera->SetPitch(static_cast<float>(Angle::Degrees(-90.0).ToRadians()));
  camera->SetRoll(static_cast<float>(Angle::Degrees(180.0).ToRadians()));
}

void RenderModelHelper::ApplyFovTableView(const std::shared_ptr<olmrender::BaseCameraController>& camera,
                                          const FovDistanceValue& entry, int fovType) {
  if (!camera) return;
  const float view = static_cast<float>(entry.viewFov.ToRadians()), distance = static_cast<float>(entry.distance1);
  const olmrender::CameraProjection& projection = camera->GetProjection();
  // Everything is checked before the camera is touched, so it never gets a new distance with its
  // old angle. An entry of five numbers is valid but has a view angle of 0, and is turned away
  // here.
  if (!entry.valid || !olmrender::IsViewAngle(view) ||
      !olmrender::IsSphereInView(distance, projection[2], projection[3])) {
    LLOG(WARNING) << "no field-of-view table entry for fov type " << fovType << " that a camera takes (view " << view
                  << " rad, distance " << distance << "), the model's own camera stays";
    return;
  }
  // Only the entry's first distance and its view angle are used; the three pose angles go back to
  // 0.
  camera->SetPose(0.0f, 0.0f, 0.0f, distance);
  camera->SetFov(view);
}

}  // namespace repair
