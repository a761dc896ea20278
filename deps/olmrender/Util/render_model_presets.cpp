/*
 * Builds render-model types by setting the options each kind needs on a RenderModelType of a fixed
 * code. The work is layered: Framed sets what all of them share, Fisheye and Equirectangular add
 * the options of their input, and the public functions choose the code and add what is left. Each
 * call returns a new value and keeps no state.
 */
#include "Util/render_model_presets.h"

#include <utility>

namespace olmrender {
namespace {

// The common base, so an option meant for every preset belongs here.
RenderModelType Framed(int32_t type, ImageLayout layout, int32_t contentModel) {
  RenderModelType t(type);
  t.SetImageLayout(layout);
  t.SetContentModel(contentModel);
  return t;
}

// For inputs seen through a lens model. The pointer is moved along from the public function, which
// avoids a reference count change at each layer; model is not to be used after the move.
RenderModelType Fisheye(int32_t type, std::shared_ptr<FisheyeModel> model, bool dynamicVertex,
                        ImageLayout layout, int32_t contentModel) {
  RenderModelType t = Framed(type, layout, contentModel);
  t.SetFisheyeModel(std::move(model));
  t.SetDynamicVertex(dynamicVertex);
  return t;
}

// Sets neither a lens model nor the dynamic vertex flag; inputEquiType describes the input
// instead.
RenderModelType Equirectangular(int32_t type, int32_t inputEquiType, ImageLayout layout,
                                int32_t contentModel) {
  RenderModelType t = Framed(type, layout, contentModel);
  t.SetInputEquiType(inputEquiType);
  return t;
}

}  // namespace

RenderModelType MakeSphereStitchingType(std::shared_ptr<FisheyeModel> model, bool dynamicVertex,
                                        ImageLayout layout, int32_t contentModel) {
  return Fisheye(RenderModelType::SPHERE_STITCHING, std::move(model), dynamicVertex, layout,
                 contentModel);
}

RenderModelType MakeSphereEquirectangularType(int32_t inputEquiType, ImageLayout layout,
                                              int32_t contentModel) {
  return Equirectangular(RenderModelType::SPHERE_EQUIRECTANGULAR, inputEquiType, layout,
                         contentModel);
}

RenderModelType MakeSphereFisheyeDewarpType(std::shared_ptr<FisheyeModel> model,
                                            int32_t fisheyeIndex, bool dynamicVertex,
                                            ImageLayout layout, int32_t contentModel) {
  RenderModelType t = Fisheye(RenderModelType::SPHERE_FISHEYE_DEWARP, std::move(model),
                              dynamicVertex, layout, contentModel);
  // A dewarp type needs this index on top of the shared fisheye options, while the stitching types
  // take none. It is passed on without a range check.
  t.SetFisheyeIndex(fisheyeIndex);
  return t;
}

RenderModelType MakePlaneStitchingType(std::shared_ptr<FisheyeModel> model, bool dynamicVertex,
                                       ImageLayout layout, int32_t contentModel) {
  return Fisheye(RenderModelType::PLANE_STITCHING, std::move(model), dynamicVertex, layout,
                 contentModel);
}

RenderModelType MakePlaneEquirectangularType(int32_t inputEquiType, ImageLayout layout,
                                             int32_t contentModel) {
  return Equirectangular(RenderModelType::PLANE_EQUIRECTANGULAR, inputEquiType, layout,
                         contentModel);
}

RenderModelType MakePlaneFisheyeDewarpType(std::shared_ptr<FisheyeModel> model,
                                           int32_t fisheyeIndex, bool dynamicVertex,
                                           int32_t outputEquiType, ImageLayout layout,
                                           int32_t contentModel) {
  RenderModelType t = Fisheye(RenderModelType::PLANE_FISHEYE_DEWARP, std::move(model),
                              dynamicVertex, layout, contentModel);
  t.SetFisheyeIndex(fisheyeIndex);
  // Set only for the plane dewarp; the sphere variant has no output type to choose.
  t.SetOutputEquiType(outputEquiType);
  return t;
}

RenderModelType MakeModelTypeCode15(float maxVerticalAngle, int32_t inputEquiType,
                                    ImageLayout layout, int32_t contentModel) {
  // The input is equirectangular, so that setup is reused under the Mercator code, and only the
  // angle limit is added.
  RenderModelType t = Equirectangular(RenderModelType::PLANE_MERCATOR, inputEquiType, layout,
                                      contentModel);
  t.SetMaxVerticalAngle(maxVerticalAngle);
  return t;
}

}  // namespace olmrender
