/*
 * Parses a lens offset text into one image model per lens, then adds blending settings looked up
 * by lens type and version. The basic function does the parsing and fills distortion and field of
 * view from per-type defaults; the full one calls it and changes only the blend angle and the two
 * flags.
 */
#include "Util/fisheye_models.h"

#include <vector>

#include "Util/lens_config.h"
#include "Util/lens_defaults.h"
#include "Util/offset_util.h"
#include "lens_offset/lens_offset.h"

namespace olmrender {

std::shared_ptr<FisheyeModel> CreateBasicFisheyeModelFromOffset(const std::string& offset) {
  if (offset.empty() || !OffsetUtil::IsValidOffset(offset)) return nullptr;
  cvn::LensOffset parsed;
  parsed.Parse(offset);
  int count = 0;
  parsed.GetLensCount(count);
  if (count <= 0) return nullptr;

  std::vector<FisheyeImageModel> lenses;
  lenses.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    float rotation[3] = {0, 0, 0};
    parsed.GetRotation(rotation[0], rotation[1], rotation[2], i);
    float cx = 0, cy = 0, r = 0;
    // A failed read may have filled some of the three, so all are reset and the lens gets a zero
    // circle.
    if (!parsed.GetFisheyeCircle(cx, cy, r, i)) cx = cy = r = 0;
    int width = 0, height = 0;
    parsed.GetImageSize(width, height, i);
    int type = 0;
    parsed.GetLensType(type, i);

    // Must hold at least five coefficients, as k[0] to k[4] are read unchecked.
    const std::vector<double> k = GetDefaultDistortionByLensType(type);
    FisheyeImageModel lens(type, static_cast<float>(k[0]), static_cast<float>(k[1]),
                           static_cast<float>(k[2]), static_cast<float>(k[3]),
                           static_cast<float>(k[4]),
                           static_cast<float>(GetDefaultFovByLensType(type)));
    lens.centerX_ = cx;
    lens.centerY_ = cy;
    lens.radius_ = r;
    lens.roll_ = rotation[0];
    lens.pitch_ = rotation[1];
    lens.yaw_ = rotation[2];
    lens.width_ = width;
    lens.height_ = height;
    lenses.push_back(lens);
  }
  auto model = std::make_shared<FisheyeModel>(std::move(lenses));
  // The vector has been moved into the model, so the type is read from there; count > 0 guarantees
  // a first lens.
  model->lensType_ = model->lenses_.front().lensType_;
  int version = 0;
  parsed.GetLensVersion(version);
  model->lensVersion_ = version;
  return model;
}

std::shared_ptr<FisheyeModel> CreateFisheyeModelFromOffset(const std::string& offset) {
  std::shared_ptr<FisheyeModel> model = CreateBasicFisheyeModelFromOffset(offset);
  if (!model) return nullptr;
  LensConfig config;
  // For an unknown type and version the model is still returned, with angle 0 and flags false.
  if (GetLensConfig(config, model->lensType_, model->lensVersion_)) {
    model->blendAngle_ = static_cast<int32_t>(config.blenderAngle);
    model->optimizeBottomBlend_ = config.optimizeBottomBlend;
    model->horizontalFlipLeft_ = config.horizontalFlipLeft;
  }
  return model;
}

}  // namespace olmrender
