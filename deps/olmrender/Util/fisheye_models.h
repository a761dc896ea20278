// Fisheye models made from a lens offset text, with the lens type's default
// distortion and field of view.
#pragma once

#include <memory>
#include <string>

#include "RenderModel/fisheye_model.h"

namespace olmrender {

// One image model per lens of the offset; blend angle and flags 0 / false.
// Null for an empty or invalid offset or one without lenses.
std::shared_ptr<FisheyeModel> CreateBasicFisheyeModelFromOffset(const std::string& offset);

// The basic model with the blend angle and flags of its lens configuration,
// when the configuration is known.
std::shared_ptr<FisheyeModel> CreateFisheyeModelFromOffset(const std::string& offset);

}  // namespace olmrender
