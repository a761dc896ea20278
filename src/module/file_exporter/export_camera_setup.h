// The camera of the sphere model an export draws a dewarped lens or selfie
// footage through: the output's aspect, the field-of-view tables' camera
// distance and view angle, and the selfie pose.
#pragma once

#include <memory>

#include "RenderModel/render_model.h"
#include "RenderModel/render_model_type.h"
#include "model/base_meta_data.h"

namespace repair {

class ExportCameraSetup {
 public:
  // Selfie-mode footage (sub media type 18) or a model of image layout 1.
  static bool IsSelfiePose(const olmrender::RenderModelType& type, const std::shared_ptr<BaseMetaData>& refer);
  // Sets up the camera of a sphere model of a dewarped lens (type 4) or
  // selfie footage for a width x height output; other models keep theirs.
  // Without a table entry the aspect and the selfie pose are still set.
  static void Apply(olmrender::RenderModel& model, const olmrender::RenderModelType& type,
                    const std::shared_ptr<BaseMetaData>& refer, int width, int height);
};

}  // namespace repair
