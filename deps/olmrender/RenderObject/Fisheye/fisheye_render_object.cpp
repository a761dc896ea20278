#include "RenderObject/Fisheye/fisheye_render_object.h"

#include "RenderModel/render_model_type.h"
#include "Util/lens_defaults.h"
#include "Util/quartic.h"
#include "llog/llog.h"

namespace olmrender {

float FisheyeContentHalfAngle(float radius, float distance, int32_t lensType) {
  const float h = static_cast<float>(GetDefaultFovByLensType(lensType)) * 0.5f;
  if (distance >= radius) return h;
  const std::vector<double> p = GetDefaultDistortionByLensType(lensType);
  const double rmax = p[0] + p[1] * h + p[2] * h * h + p[3] * h * h * h + p[4] * h * h * h * h;
  const float s = distance * static_cast<float>(rmax / radius);
  const double c[5] = {p[0] - s, p[1], p[2], p[3], p[4]};
  const double x = SolveQuarticInRange(c, 0.0, h);
  // No root in range: the lens is taken to reach its half field of view.
  if (x < 0.0) {
    LLOG(WARNING) << "no lens angle for image distance " << distance << " of radius " << radius << ", lens type "
                  << lensType << ": half the field of view";
    return h;
  }
  return static_cast<float>(x);
}

FisheyeRenderObject::FisheyeRenderObject(const Setup& setup, const std::string& name)
    : SphericalRenderObject(name), setup_(setup) {
  ignoreTextureRotation_ = !setup_.useRotationMeta;
}

FisheyeRenderObject::~FisheyeRenderObject() = default;

bool FisheyeRenderObject::CanCreate(const RenderModelType& type) {
  if (!type.IsOffsetCompatible(type.GetOffset())) {
    LLOG(ERROR) << "offset does not carry the lenses of " << type.ToString() << ": " << type.GetOffset();
    return false;
  }
  LLOG(ERROR) << "fisheye render objects are not available in this build, type: " << type.ToString();
  return false;
}

std::unique_ptr<FisheyeRenderObject> FisheyeRenderObject::CreateObject(const RenderModelType& type, bool, int) {
  CanCreate(type);
  return nullptr;
}

FisheyeImageModel FisheyeRenderObject::GetLensImageModel(size_t index) const {
  CHECK(setup_.fisheyeModel != nullptr) << "did you forget call RenderModelType.SetFisheyeModel?";
  const auto& lenses = setup_.fisheyeModel->lenses_;
  FisheyeImageModel lens = lenses.at(index);
  if (lenses.size() > 1 && setup_.imageLayout.value() == 0) {
    const int32_t width = lens.width_ / static_cast<int32_t>(lenses.size());
    lens.width_ = width;
    lens.centerX_ -= static_cast<float>(index) * static_cast<float>(width);
  }
  return lens;
}

std::pair<float, float> FisheyeRenderObject::GetLensAngleRange(size_t index) const {
  const FisheyeImageModel lens = GetLensImageModel(index);
  const float h = lens.fov_ * 0.5f * 0.017453292f;
  if (index == 0 || lens.lensType_ == 32) return {0.0f, h};
  return {3.1415927f - h, 3.1415927f};
}

float FisheyeRenderObject::GetContentMaxAngle() const {
  CHECK(setup_.fisheyeModel != nullptr) << "did you forget call RenderModelType.SetFisheyeModel?";
  const FisheyeImageModel& lens = setup_.fisheyeModel->lenses_.at(0);
  const float r = lens.radius_, c = lens.centerY_, height = static_cast<float>(lens.height_);
  float angle;
  if (setup_.imageLayout.value() != 1 && setup_.finalFlag == 0) {
    angle = 2.0f * FisheyeContentHalfAngle(r, c, lens.lensType_);
  } else if (height > c) {
    angle = FisheyeContentHalfAngle(r, height - c, lens.lensType_);
  } else {
    LLOG(ERROR) << "Invalid height and radiius. height:" << height << " radius:" << c;
    angle = FisheyeContentHalfAngle(r, c, lens.lensType_);
  }
  return static_cast<float>(angle * 0.017453292519943295);
}

}  // namespace olmrender
