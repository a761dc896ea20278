// Render-model types made ready for one kind of footage.
#pragma once

#include <cstdint>
#include <memory>

#include "RenderModel/fisheye_model.h"
#include "RenderModel/render_model_type.h"
#include "Source/image_layout.h"

namespace olmrender {

// The model pointer is taken by value and moved on: pass a copy to keep sharing the model, or
// std::move it in when done with it. The same holds for the other functions that take a model.
RenderModelType MakeSphereStitchingType(std::shared_ptr<FisheyeModel> model, bool dynamicVertex,
                                        ImageLayout layout, int32_t contentModel);
RenderModelType MakeSphereEquirectangularType(int32_t inputEquiType, ImageLayout layout,
                                              int32_t contentModel);
// fisheyeIndex comes before dynamicVertex; int and bool convert to each other silently, so swapped
// arguments still compile.
RenderModelType MakeSphereFisheyeDewarpType(std::shared_ptr<FisheyeModel> model,
                                            int32_t fisheyeIndex, bool dynamicVertex,
                                            ImageLayout layout, int32_t contentModel);
RenderModelType MakePlaneStitchingType(std::shared_ptr<FisheyeModel> model, bool dynamicVertex,
                                       ImageLayout layout, int32_t contentModel);
// Takes the same arguments as the sphere variant and differs from it only in the type code.
RenderModelType MakePlaneEquirectangularType(int32_t inputEquiType, ImageLayout layout,
                                             int32_t contentModel);
// Unlike the sphere dewarp, this one also takes outputEquiType, placed between dynamicVertex and
// layout.
RenderModelType MakePlaneFisheyeDewarpType(std::shared_ptr<FisheyeModel> model,
                                           int32_t fisheyeIndex, bool dynamicVertex,
                                           int32_t outputEquiType, ImageLayout layout,
                                           int32_t contentModel);
// Type code 15: an equirectangular input drawn in Mercator projection.
RenderModelType MakeModelTypeCode15(float maxVerticalAngle, int32_t inputEquiType,
                                    ImageLayout layout, int32_t contentModel);

}  // namespace olmrender
