/*
 * Decides which lens object draws a render-model type, builds it, and supplies the lens geometry
 * those objects share. CreateObject runs CanCreate first, copies the type into a Setup, then
 * switches on the same KindOf result that CanCreate checked, so the checks and the switch have to
 * change together. Once built, an object answers questions about its lenses from setup_, whose
 * lens model is held by shared pointer and is copied before any per-lens change. Angles are worked
 * out in degrees and returned in radians, except by FisheyeContentHalfAngle, which stays in
 * degrees.
 */
#include "RenderObject/Fisheye/fisheye_render_object.h"

#include <algorithm>
#include <cmath>

#include "RenderModel/render_model_type.h"
#include "RenderObject/Fisheye/DynamicStatichDoubleFisheyeRenderObject.h"
#include "RenderObject/Fisheye/DynamicStitchDoubleFisheyeStitchObject.h"
#include "RenderObject/Fisheye/DynamicVertexDoubleFisheyeRenderObject.h"
#include "RenderObject/Fisheye/DynamicVertexDoubleFisheyeStitchObject.h"
#include "RenderObject/Fisheye/DynamicVertexSingleFisheyeRenderObject.h"
#include "RenderObject/Fisheye/DynamicVertexSingleFisheyeStitchObject.h"
#include "RenderObject/Fisheye/PovFisheyeRenderObject.h"
#include "Util/offset_util.h"
#include "Util/lens_defaults.h"
#include "Util/quartic.h"
#include "llog/llog.h"

namespace olmrender {

float FisheyeContentHalfAngle(float radius, float distance, int32_t lensType) {
  // Half the lens type's default field of view, in degrees; also the upper end of the root search
  // below.
  const float h = static_cast<float>(GetDefaultFovByLensType(lensType)) * 0.5f;
  // The cut lies on or outside the image circle, so nothing is lost and the polynomial is not
  // needed.
  if (distance >= radius) return h;
  const std::vector<double> p = GetDefaultDistortionByLensType(lensType);
  // The polynomial gives the image radius for an angle in degrees, in units of its own. Its value
  // at h is taken as the circle's edge, which ties those units to the pixels of `radius`. Five
  // coefficients are read, lowest power first.
  const double rmax = p[0] + p[1] * h + p[2] * h * h + p[3] * h * h * h + p[4] * h * h * h * h;
  const float s = distance * static_cast<float>(rmax / radius);
  // Taking s off the constant term turns "which angle lands at s" into a root search. With
  // coefficients {0, 1, 0, 0, 0}, h = 100, radius 1000 and distance 500, rmax is 100, s is 50 and
  // the root is 50 degrees.
  const double c[5] = {p[0] - s, p[1], p[2], p[3], p[4]};
  const double x = SolveQuarticInRange(c, 0.0, h);
  // No root in range (the solver's -1, below its tolerance band around
  // [0, h]): the lens is taken to reach its half field of view. A root just
  // below 0 is the curve's start, reached at the centre.
  if (x < -0.0001) {
    LLOG(WARNING) << "no lens angle for image distance " << distance << " of radius " << radius << ", lens type "
                  << lensType << ": half the field of view";
    return h;
  }
  return static_cast<float>(std::max(x, 0.0));
}

FisheyeRenderObject::FisheyeRenderObject(const Setup& setup, const std::string& name)
    : SphericalRenderObject(name), setup_(setup) {
  // Inverted on purpose: the Setup default of false means the texture's rotation is ignored.
  ignoreTextureRotation_ = !setup_.useRotationMeta;
}

FisheyeRenderObject::~FisheyeRenderObject() = default;

namespace {

// Offsets of version 2 or 3 send a type to the stitch kinds in KindOf, even a single-lens dewarp
// or a type with no dynamic stitch set.
bool IsNewerOffset(const std::string& offset) {
  const int version = OffsetUtil::GetOffsetVersion(offset);
  return version == 2 || version == 3;
}

enum class Kind {
  kNone,
  kPovStitch,
  kPovVertex,
  kStitchPlane,
  kStitchSphere,
  kVertexDoublePlane,
  kVertexSinglePlane,
  kVertexDoubleSphere,
  kVertexSingleSphere
};

// Point-of-view mode is tested first and accepts the two sphere types alone, so a plane type in
// that mode ends as kNone instead of falling through to its usual kind.
Kind KindOf(const RenderModelType& type) {
  const bool newer = IsNewerOffset(type.GetOffset());
  if (type.GetPovMode() == RenderModelType::ASPECT_4x3_TO_16x9) {
    if (type.GetType() == RenderModelType::SPHERE_STITCHING) return Kind::kPovStitch;
    if (type.GetType() == RenderModelType::SPHERE_FISHEYE_DEWARP) return newer ? Kind::kPovStitch : Kind::kPovVertex;
    return Kind::kNone;
  }
  switch (type.GetType()) {
    case RenderModelType::PLANE_STITCHING:
      // Reads as (stitch type set or newer offset) ? stitch : vertex. A plane stitching type with
      // stitch type 0 becomes kVertexDoublePlane with a version 1 offset and kStitchPlane with
      // version 2.
      return type.GetDynamicStitchType() != 0 || newer ? Kind::kStitchPlane : Kind::kVertexDoublePlane;
    case RenderModelType::PLANE_FISHEYE_DEWARP:
      return newer ? Kind::kStitchPlane : Kind::kVertexSinglePlane;
    case RenderModelType::SPHERE_STITCHING:
      return type.GetDynamicStitchType() != 0 || newer ? Kind::kStitchSphere : Kind::kVertexDoubleSphere;
    case RenderModelType::SPHERE_FISHEYE_DEWARP:
      return newer ? Kind::kStitchSphere : Kind::kVertexSingleSphere;
    default:
      return Kind::kNone;
  }
}

// A lens model that maps directions into its picture: every other one maps
// them all to one point or divides by zero.
bool MapsAPicture(const FisheyeImageModel& lens) {
  // The comparison already rejects NaN; isfinite is there for infinity, which would pass it. The
  // distortion norm below may be negative, just not zero.
  const auto above0 = [](float v) { return std::isfinite(v) && v > 0.0f; };
  return above0(lens.radius_) && above0(lens.fov_) && lens.width_ > 0 && lens.height_ > 0 &&
         std::isfinite(lens.distortionNorm_) && lens.distortionNorm_ != 0.0f;
}

// The kinds whose constructors are handed the type's fisheye index, which is why CanCreate checks
// the index for them. A new kind that takes the index belongs here too.
bool IsSingleLensKind(Kind kind) {
  return kind == Kind::kVertexSinglePlane || kind == Kind::kVertexSingleSphere || kind == Kind::kPovVertex;
}
bool IsDoubleLensVertexKind(Kind kind) {
  return kind == Kind::kVertexDoublePlane || kind == Kind::kVertexDoubleSphere;
}

}  // namespace

// The order of the checks matters: the model pointer is tested before its lenses are read, and the
// kind is known before the lens count and index are judged against it.
bool FisheyeRenderObject::CanCreate(const RenderModelType& type) {
  if (!type.IsOffsetCompatible(type.GetOffset())) {
    LLOG(ERROR) << "offset does not carry the lenses of " << type.ToString() << ": " << type.GetOffset();
    return false;
  }
  if (!type.GetFisheyeModel()) {
    LLOG(ERROR) << "Fisheye model not set!!! type: " << type.ToString();
    return false;
  }
  const Kind kind = KindOf(type);
  // This case would be refused by the next check as well; it is separate to give a clearer
  // message.
  if (kind == Kind::kNone && type.GetPovMode() == RenderModelType::ASPECT_4x3_TO_16x9 &&
      type.GetType() == RenderModelType::PLANE_STITCHING) {
    LLOG(ERROR) << "Planestitching cannot use pov!!";
    return false;
  }
  if (kind == Kind::kNone) {
    LLOG(ERROR) << "RenderModelType is Not fisheye object !!! type: " << type.ToString();
    return false;
  }
  // Every lens of the model has to pass, including one that a single-lens kind would not select.
  for (const FisheyeImageModel& lens : type.GetFisheyeModel()->lenses_) {
    if (!MapsAPicture(lens)) {
      LLOG(ERROR) << "a lens model of radius " << lens.radius_ << ", picture " << lens.width_ << "x" << lens.height_
                  << " and field of view " << lens.fov_ << " maps no picture: " << type.ToString();
      return false;
    }
  }
  const size_t lensCount = type.GetFisheyeModel()->lenses_.size();
  if (IsDoubleLensVertexKind(kind) && lensCount < 2) {
    LLOG(ERROR) << "render model setup error, single fisheye offset but use double fisheye model";
    return false;
  }
  const int32_t index = type.GetFisheyeIndex();
  // Valid indices run from 0 to lensCount - 1. The sign is tested before the cast to size_t, and
  // an empty lens list refuses every index.
  if (IsSingleLensKind(kind) && (index < 0 || static_cast<size_t>(index) >= lensCount)) {
    LLOG(ERROR) << "fisheye index " << index << " out of the " << lensCount << " lens models of " << type.ToString();
    return false;
  }
  return true;
}

// Copies everything an object needs, so it does not have to keep the type. The sphere radius is
// the one field not set here and keeps its default of 1.
FisheyeRenderObject::Setup FisheyeRenderObject::SetupFrom(const RenderModelType& type, bool stabilizerEnabled,
                                                          int streamIndex) {
  Setup setup;
  setup.slices = static_cast<int32_t>(type.GetSphereSlices());
  setup.stacks = type.GetSphereStacks();
  setup.useIcoSphere = type.IsUseIcoSphere() ? 1 : 0;
  setup.icoSphereKind = static_cast<int32_t>(type.GetIcoSphereDivideLevel());
  // Stream 1 takes the secondary layout and any other value the primary one; CreateObject has
  // already limited the index to 0 and 1.
  setup.imageLayout = streamIndex == 1 ? type.GetSecStreamImageLayout() : type.GetImageLayout();
  setup.fisheyeModel = type.GetFisheyeModel();
  setup.offset = type.GetOffset();
  setup.dynamicVertex = type.IsDynamicVertex();
  const auto [mapWidth, mapHeight] = type.GetGlidelockMapSize();
  setup.mapSize = {static_cast<int32_t>(mapWidth), static_cast<int32_t>(mapHeight)};
  setup.stabilizerEnabled = stabilizerEnabled;
  setup.bulletTimeOptimize = type.IsBulletTimeDynamicStitchOptimize();
  setup.stitchOptimize = type.IsStitchOptimize();
  setup.blendAngle = type.GetDynamicStitchBlendAngle();
  setup.hwaccelFlags = type.GetHwaccelFlags();
  setup.povMode = type.GetPovMode();
  const auto [outputWidth, outputHeight] = type.GetPovOutputSize();
  setup.stitchSize = {outputWidth, outputHeight};
  setup.occlusionRate = type.GetOcclusionRate();
  setup.useRotationMeta = type.IsUseRotationMetaForFisheyeObjects();
  // One call fills two fields: the level is returned and the tag is written through the pointer.
  setup.extraNumber = type.GetTrace(&setup.extraText);
  setup.finalFlag = type.GetFisheyeObjectSwitch1() ? 1 : 0;
  return setup;
}

std::unique_ptr<FisheyeRenderObject> FisheyeRenderObject::CreateObject(const RenderModelType& type,
                                                                       bool stabilizerEnabled, int streamIndex) {
  if (streamIndex != 0 && streamIndex != 1) {
    LLOG(ERROR) << "no fisheye stream " << streamIndex << ", only 0 and 1";
    return nullptr;
  }
  if (!CanCreate(type)) return nullptr;
  Setup setup = SetupFrom(type, stabilizerEnabled, streamIndex);
  std::unique_ptr<FisheyeRenderObject> object;
  switch (KindOf(type)) {
    case Kind::kStitchPlane: {
      auto stitch =
          std::make_unique<DynamicStitchDoubleFisheyeStitchObject>(setup, "DynamicStitchDoubleFisheyeStitchObject");
      stitch->SetImageFusionEnable(type.IsImageFusionEnable());
      stitch->SetColorAdjustEnable(type.IsColorAdjustEnable());
      stitch->SetUseExternalMap(type.IsUseExteranlMapWhileDynamicStitch());
      stitch->SetBlankSwitches(type.IsStitchPresetA(), type.IsStitchPresetB());
      object = std::move(stitch);
      break;
    }
    case Kind::kPovStitch: {
      // Only the stitched sphere takes the type's fusion, colour and map switches.
      const bool stitched = type.GetType() == RenderModelType::SPHERE_STITCHING;
      auto pov = std::make_unique<PovDynamicStitchSingleFisheyeRenderObject>(setup, "PovDynamicStitchObject");
      pov->SetImageFusionEnable(stitched && type.IsImageFusionEnable());
      pov->SetColorAdjustEnable(stitched && type.IsColorAdjustEnable());
      pov->SetUseExternalMap(stitched && type.IsUseExteranlMapWhileDynamicStitch());
      // The third switch is fixed to true here, while the stitched sphere below takes it from the
      // type.
      pov->SetBlankSwitches(type.IsStitchPresetA(), type.IsStitchPresetB(), true);
      pov->SetUseCustomViewportSize(true);
      object = std::move(pov);
      break;
    }
    case Kind::kPovVertex: {
      auto pov = std::make_unique<PovDynamicVertexSingleFisheyeRenderObject>(setup, type.GetFisheyeIndex());
      pov->SetUseCustomViewportSize(true);
      object = std::move(pov);
      break;
    }
    case Kind::kStitchSphere: {
      auto stitch =
          std::make_unique<DynamicStatichDoubleFisheyeRenderObject>(setup, "DynamicStitchDoubleFisheyeRenderObject");
      stitch->SetImageFusionEnable(type.IsImageFusionEnable());
      stitch->SetColorAdjustEnable(type.IsColorAdjustEnable());
      stitch->SetUseExternalMap(type.IsUseExteranlMapWhileDynamicStitch());
      stitch->SetBlankSwitches(type.IsStitchPresetA(), type.IsStitchPresetB(), type.GetFisheyeObjectSwitch2());
      object = std::move(stitch);
      break;
    }
    case Kind::kVertexDoublePlane:
      object =
          std::make_unique<DynamicVertexDoubleFisheyeStitchObject>(setup, "DynamicVertexDoubleFisheyeStitchObject");
      break;
    case Kind::kVertexSinglePlane: {
      // The plane spans a full turn, or half a turn for output type 1. Halving the slices with it
      // keeps each slice's angle: 100 over 360 degrees and 50 over 180 are both 3.6 degrees. This
      // has to happen before the object is constructed from `setup`.
      float span = 6.2831855f;
      if (type.GetOutputEquiType() == 1) {
        span = 3.1415927f;
        setup.slices /= 2;
      }
      object = std::make_unique<DynamicVertexSingleFisheyeStitchObject>(
          setup, "DynamicVertexSingleFisheyeStitchObject", span, type.GetFisheyeIndex());
      break;
    }
    case Kind::kVertexDoubleSphere: {
      auto sphere =
          std::make_unique<DynamicVertexDoubleFisheyeRenderObject>(setup, "DynamicVertexDoubleFisheyeRenderObject");
      sphere->SetFrustumCulling(type.IsFrustomCullingEnable());
      object = std::move(sphere);
      break;
    }
    case Kind::kVertexSingleSphere:
      object = std::make_unique<DynamicVertexSingleFisheyeRenderObject>(setup, type.GetFisheyeIndex(),
                                                                        "DynamicVertexSingleFisheyeRenderObject");
      break;
    // CanCreate has already refused this kind. Returning here also means `object` is set wherever
    // the switch is left by a break.
    case Kind::kNone:
      return nullptr;
  }
  // Set after the switch because these filter settings apply to every kind alike.
  object->fixedBoxFilteringSize_ = type.GetFixedBoxFilteringSize();
  object->fractionalBoxFiltering_ = type.IsFractionalBoxFiltering();
  return object;
}

bool FisheyeRenderObject::UpdateMediaTextures(const std::shared_ptr<FrameTextureData>& frame,
                                              const cvn::MediaSampleTime& frameInfo) {
  // The base call comes first so that the rotations are checked for the new frame; if it fails,
  // the check is skipped.
  return SphericalRenderObject::UpdateMediaTextures(frame, frameInfo) && StabilizerRotationsFinite();
}

bool FisheyeRenderObject::StabilizerRotationsFinite() {
  if (!stabilizer_) return true;
  const glm::quat stabilizer = GetStabilizerQuaternion();
  const glm::quat orientation = GetOrientationQuaternion();
  // One NaN or infinite component is enough to spoil the matrix built from a quaternion, so all
  // four are tested.
  const auto finite = [](const glm::quat& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
  };
  if (finite(stabilizer) && finite(orientation)) return true;
  LLOG(ERROR) << "the stabilizer turns the frame at " << frameInfo_.timeMs << " ms by rotations that are not "
              << "numbers: it is not drawn";
  return false;
}

FisheyeImageModel FisheyeRenderObject::GetLensImageModel(size_t index) const {
  CHECK(setup_.fisheyeModel != nullptr) << "did you forget call RenderModelType.SetFisheyeModel?";
  const auto& lenses = setup_.fisheyeModel->lenses_;
  // A copy, because the model is shared and the changes below must not reach other users. at()
  // throws for an index past the list.
  FisheyeImageModel lens = lenses.at(index);
  // For layout 0 the stored width spans all lenses side by side and centerX_ is measured across
  // the whole picture. With two lenses, width 2000 and lens 1 centred at 1500, the result is width
  // 1000 and centre 500. Heights and vertical centres need no change.
  if (lenses.size() > 1 && setup_.imageLayout.value() == 0) {
    const int32_t width = lens.width_ / static_cast<int32_t>(lenses.size());
    lens.width_ = width;
    lens.centerX_ -= static_cast<float>(index) * static_cast<float>(width);
  }
  return lens;
}

// Angles are measured from the first lens's axis, with the second lens facing the opposite way.
// For a 200 degree field of view, h is 100 degrees: lens 0 covers 0 to 100 and lens 1 covers 80 to
// 180, overlapping by 20 around the seam. Lens type 32 starts from 0 whatever its index.
std::pair<float, float> FisheyeRenderObject::GetLensAngleRange(size_t index) const {
  const FisheyeImageModel lens = GetLensImageModel(index);
  const float h = lens.fov_ * 0.5f * 0.017453292f;
  if (index == 0 || lens.lensType_ == 32) return {0.0f, h};
  return {3.1415927f - h, 3.1415927f};
}

float FisheyeRenderObject::GetContentMaxAngle() const {
  CHECK(setup_.fisheyeModel != nullptr) << "did you forget call RenderModelType.SetFisheyeModel?";
  // The first lens stands for the whole object. Its unsplit model will do, since only the radius
  // and vertical fields are used, which GetLensImageModel leaves alone.
  const FisheyeImageModel& lens = setup_.fisheyeModel->lenses_.at(0);
  const float r = lens.radius_, c = lens.centerY_, height = static_cast<float>(lens.height_);
  float angle;
  // Here the distance from the centre to the picture's top edge cuts the circle, and the
  // half-angle is doubled to the full angle. The other branches return a half-angle undoubled,
  // normally measured to the bottom edge: height 3000 with the centre at 1400 gives a distance of
  // 1600.
  if (setup_.imageLayout.value() != 1 && setup_.finalFlag == 0) {
    angle = 2.0f * FisheyeContentHalfAngle(r, c, lens.lensType_);
  } else if (height > c) {
    angle = FisheyeContentHalfAngle(r, height - c, lens.lensType_);
  } else {
    // The centre lies on or below the bottom edge, so height - c is no usable distance; the top
    // distance is used instead.
    LLOG(ERROR) << "Invalid height and radiius. height:" << height << " radius:" << c;
    angle = FisheyeContentHalfAngle(r, c, lens.lensType_);
  }
  return static_cast<float>(angle * 0.017453292519943295);
}

}  // namespace olmrender
