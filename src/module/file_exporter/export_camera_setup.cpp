/*
 * Fits a sphere model's camera to one output size: the size gives a ratio, the ratio and the
 * metadata give a field-of-view entry, and the selfie pose and the recorded roll are laid over
 * that view.
 */
#include "file_exporter/export_camera_setup.h"

#include "RenderModel/sphere_render_model.h"
#include "fov_table/fov_json_info.h"
#include "llog/llog.h"
#include "model/meta_data_helper.h"
#include "render/render_model/render_model_helper.h"
#include "util/corva_ratio.h"

namespace repair {

bool ExportCameraSetup::IsSelfiePose(const olmrender::RenderModelType& type,
                                     const std::shared_ptr<BaseMetaData>& refer) {
  return (refer && refer->GetSubMediaType() == 18) || type.GetImageLayout().value() == 1;
}

void ExportCameraSetup::Apply(olmrender::RenderModel& model, const olmrender::RenderModelType& type,
                              const std::shared_ptr<BaseMetaData>& refer, int width, int height) {
  const bool selfie = IsSelfiePose(type, refer);
  if (type.GetType() != olmrender::RenderModelType::SPHERE_FISHEYE_DEWARP && !selfie) return;
  auto* sphere = dynamic_cast<olmrender::SphereRenderModel*>(&model);
  // The cast gives null for a model that is not a sphere, and a height of 0 would become the
  // divisor of the aspect; either way the camera is left untouched.
  if (!sphere || !sphere->GetCameraController() || width <= 0 || height <= 0) return;
  const std::shared_ptr<olmrender::BaseCameraController>& camera = sphere->GetCameraController();
  const int ratio = CorvaAspectRatio::TypeFromSize(width, height);
  int fovType = refer ? refer->GetFovType() : 0;
  const FovTypeChoice choice = FovJsonInfo::LookupTable1(refer, ratio, false);
  // A recorded type the table does not offer for this ratio gives way to the table's default;
  // without metadata the search starts from 0.
  if (!choice.fovTypes.contains(fovType)) fovType = choice.defaultFovType;
  const FovDistanceValue value = FovJsonInfo::LookupTable2(refer, fovType, ratio, false);
  camera->SetAspect(static_cast<float>(width) / static_cast<float>(height));
  RenderModelHelper::ApplyFovTableView(camera, value, fovType);
  if (selfie) RenderModelHelper::ApplySelfieCameraPose(camera);
  if (MetaDataHelper::HasViewRoll(refer)) camera->SetRoll(static_cast<float>(refer->GetViewRoll().ToRadians()));
}

}  // namespace repair
