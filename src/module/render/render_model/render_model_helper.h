// The application's rules for turning a file's camera metadata into a
// render-model description, for making the render model of a description,
// and for classifying a repair unit as plain, single-fisheye or panoramic
// footage. Stateless.
#pragma once

#include <memory>

#include "RenderModel/base_camera_controller.h"
#include "RenderModel/render_model.h"
#include "RenderModel/render_model_type.h"
#include "fov_table/fov_json_info.h"
#include "model/base_meta_data.h"
#include "model/base_repair_unit.h"

namespace repair {

class RenderModelHelper {
 public:
  // PLANE with content model 11 without metadata.
  static olmrender::RenderModelType BuildRenderModelOption(const std::shared_ptr<BaseMetaData>& meta,
                                                           bool useExternalMap);
  // A plane model for AUTO (logged) and the flat types, a sphere model for
  // types 2-4 and a plane-stitching model for types 11-13; empty, with one
  // log line, for a lens type no render object draws (its offset describes
  // no lenses) and for the kinds without a category.
  static std::shared_ptr<olmrender::RenderModel> CreateRenderModel(const olmrender::RenderModelType& type);
  // Unknown for a null unit or one without records (logged).
  static BaseRepairUnit::RenderType ResolveRenderType(const std::shared_ptr<BaseRepairUnit>& unit);
  // Pitch -90 and roll 180 degrees: the camera looks at selfie-mode
  // footage. Nothing for an empty pointer.
  static void ApplySelfieCameraPose(const std::shared_ptr<olmrender::BaseCameraController>& camera);
  // The field-of-view tables' distance and view angle, of the entry for
  // fovType, as the camera's pose and fov. A missing entry, or one no view
  // is drawn with (a view angle of 0, as an entry that does not parse
  // gives), leaves the camera as it is, logged: it would draw black.
  static void ApplyFovTableView(const std::shared_ptr<olmrender::BaseCameraController>& camera,
                                const FovDistanceValue& entry, int fovType);
};

}  // namespace repair
