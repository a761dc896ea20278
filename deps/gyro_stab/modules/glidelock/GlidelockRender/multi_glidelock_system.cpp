/*
 * Renders the warp maps of several lenses into one stacked view, all against a common reference
 * rotation. Init parses the calibration text and builds a geometry, a renderer and a rotation for
 * each lens; the frame calls work only after it has succeeded. A frame call checks its input,
 * derives the reference from the stabiliser orientations, has RenderLenses start the lens maps and
 * waits for them before it returns. CalLensMap skips the derivation and takes the reference from
 * its caller. Compute type is read during Init, whereas align rotation and readout time are read
 * anew for each frame.
 */
#include "GlidelockRender/multi_glidelock_system.h"

#include <algorithm>
#include <cmath>

#include "lens/lens_calib.h"
#include "lens/lens_fov.h"
#include "lens/lens_offset_text.h"
#include "lens/rotation_helpers.h"
#include "llog/llog.h"
#include "view_filters/quaternion_functions.h"

namespace glidelock {
namespace {

// Kept apart from −1 so that a caller can tell arguments that do not match the system from a
// rendering failure.
constexpr int kViewDoesNotFit = -2;

// A quaternion and its negative stand for the same rotation and give the same matrix, so these can
// be summed without aligning signs first.
Eigen::Matrix4d Outer(const Eigen::Quaterniond& q) { return q.coeffs() * q.coeffs().transpose(); }

}  // namespace

MultiGlidelockSystem::MultiGlidelockSystem() = default;

MultiGlidelockSystem::~MultiGlidelockSystem() {
  renderers_.clear();
  geometries_.clear();
}

// One stabiliser becomes a one-element list that all renderers share. A null pointer is accepted
// here and shows up as status −1 when a frame is rendered.
int MultiGlidelockSystem::Init(const std::string& offset, int mapWidth, int mapHeight, int width, int height,
                               StabilizerPtr stabilizer, bool normalise) {
  return InitLenses(offset, mapWidth, mapHeight, width, height, {std::move(stabilizer)}, false, normalise);
}

int MultiGlidelockSystem::Init(const std::string& offset, int mapWidth, int mapHeight, int width, int height,
                               const std::vector<StabilizerPtr>& stabilizers, bool normalise) {
  return InitLenses(offset, mapWidth, mapHeight, width, height, stabilizers, true, normalise);
}

// The old state is cleared first and the new one is built in local variables, moved into the
// members only once every lens has succeeded. An early return therefore leaves the system empty,
// never with some of its lenses.
int MultiGlidelockSystem::InitLenses(const std::string& offset, int mapWidth, int mapHeight, int width, int height,
                                     std::vector<StabilizerPtr> stabilizers, bool perLens, bool normalise) {
  renderers_.clear();
  geometries_.clear();
  lensQuats_.clear();
  stabilizers_.clear();
  mapWidth_ = mapHeight_ = 0;

  cvn::LensCalibList lenses;
  if (cvn::ParseLensCalibs(offset, lenses) != 0 || lenses.Empty()) return -1;
  const size_t n = static_cast<size_t>(lenses.Count());
  if (perLens && stabilizers.size() < n) return -1;
  // A map height of 1 would make SphereGrid::ForMap divide by zero.
  if (mapWidth < 1 || mapHeight < 2 || width < 2 || height < 2) return -1;

  const SphereGrid grid = SphereGrid::ForMap(mapWidth, mapHeight, 0);
  std::vector<std::shared_ptr<GlidelockRender2>> renderers;
  std::vector<cvn::GeometryPtr> geometries;
  decltype(lensQuats_) lensQuats;
  for (size_t i = 0; i < n; ++i) {
    const cvn::LensCalib& lens = lenses[i];
    const std::vector<double> params = cvn::LensCalibToGeometryParams(lens);
    cvn::GeometryPtr geometry = cvn::CreateLensGeometry(params, lens.modelType);
    if (!geometry) return -1;
    if (lens.mirror != 0) geometry->SetMirror(true);
    geometry->Rescale(width, height);
    // The listed angle in degrees is widened by 5% and turned into radians: 200° becomes 210°,
    // about 3.665. Geometry and Vulkan parameters receive the same value, so both back-ends cut
    // off at the same angle.
    const double maxFov = cvn::GetFovByLensType(lens.lensType) * M_PI / 180 * 1.05;
    geometry->SetFov(maxFov);
    geometries.push_back(geometry);

    auto renderer = std::make_shared<GlidelockRender2>();
    renderer->InitProjection(geometry, grid, width, height, normalise);
    renderer->SetStabilizer(stabilizers[perLens ? i : 0]);
    // Must follow InitProjection, whose image size is used to resample the calibration.
    renderer->SetLensParams(params, maxFov, lens.modelType, lens.mirror);
    if (renderer->InitCompute(computeType_, mapWidth, mapHeight) != 0) {
      LLOG(ERROR) << "glidelock::MultiGlidelockSystem::Init: compute type " << computeType_
                  << " unavailable for lens " << static_cast<int>(i);
      return -1;
    }
    renderers.push_back(renderer);

    Eigen::Quaterniond l(lens.rotation);
    // Applies only to a calibration of exactly two lenses, and only to the first. Being multiplied
    // on the right, the half turn acts before the calibrated rotation.
    if (n == 2 && i == 0) l = l * Eigen::Quaterniond(0, 0, 0, 1);  // half turn about the lens's z
    lensQuats.push_back(l);
  }

  renderers_ = std::move(renderers);
  geometries_ = std::move(geometries);
  lensQuats_ = std::move(lensQuats);
  stabilizers_ = std::move(stabilizers);
  mapWidth_ = mapWidth;
  mapHeight_ = mapHeight;
  return 0;
}

// A frame may bring fewer times than there are lenses, and then only the first ones are rendered.
// The view must still have room for all: with two lenses and a map height of 960 it needs 1920
// rows even for a single time.
int MultiGlidelockSystem::CheckFrame(const std::vector<double>& times, const std::vector<uint8_t>& alongRows,
                                     const WarpMapView& view) const {
  if (renderers_.empty() || times.empty() || times.size() > renderers_.size() || alongRows.size() < times.size())
    return kViewDoesNotFit;
  return FitsLensView(view, renderers_.size()) ? 0 : kViewDoesNotFit;
}

// A view of the given number of lens maps; contiguous rows for Vulkan.
bool MultiGlidelockSystem::FitsLensView(const WarpMapView& view, size_t lenses) const {
  const bool vulkan = std::any_of(renderers_.begin(), renderers_.end(),
                                  [](const auto& r) { return r->ComputeTypeInUse() == VULKAN; });
  return view.data && view.rows == static_cast<int64_t>(lenses) * mapHeight_ && view.cols == mapWidth_ &&
         (vulkan ? view.stride == view.cols : view.stride >= view.cols);
}

// The band shares the view's memory and stride. With a map height of 960, lens 1 starts at row
// 960.
WarpMapView MultiGlidelockSystem::LensView(const WarpMapView& view, size_t lens) const {
  WarpMapView band = view;
  band.data = view.Cell(0, static_cast<int64_t>(lens) * mapHeight_);
  band.rows = mapHeight_;
  return band;
}

// Starts all lenses before waiting for any, so that Vulkan maps can be in progress together. The
// first failure stops further submissions, and the bands after it are not written.
int MultiGlidelockSystem::RenderLenses(const std::vector<double>& times, const std::vector<uint8_t>& alongRows,
                                       const WarpMapView& view, const Eigen::Quaterniond& reference, Mode mode) {
  int status = 0;
  size_t submitted = 0;
  for (; submitted < times.size(); ++submitted) {
    GlidelockRender2& r = *renderers_[submitted];
    const WarpMapView band = LensView(view, submitted);
    const bool rows = alongRows[submitted] != 0;
    // The negative sign reverses the sample times in Prepare: with 0.024, an even lens runs from
    // 0.012 after its frame time to 0.012 before it.
    const double readout = mode == Mode::kAlternating && submitted % 2 == 0 ? -readoutTime_ : readoutTime_;
    const int s = mode == Mode::kPerLens ? r.CalMapPerSample(band, reference, lensQuats_[submitted],
                                                             times[submitted], readout, rows, Eigen::Vector2d::Zero())
                                         : r.CalMap(band, reference, lensQuats_[submitted], times[submitted], readout,
                                                    rows, Eigen::Vector2d::Zero());
    if (s != 0) {
      status = -1;
      break;
    }
  }
  // Every lens of the frame is waited for, also those after a failed one: a
  // renderer that submitted nothing answers at once.
  for (size_t i = 0; i < times.size(); ++i) {
    // Needed before returning, since submitted maps still refer to the caller's view.
    if (renderers_[i]->WaitMap() != 0) status = -1;
  }
  return status;
}

Eigen::Quaterniond MultiGlidelockSystem::CalMap(const std::vector<double>& times,
                                                const std::vector<uint8_t>& alongRows, const WarpMapView& view,
                                                int* status) {
  return CalMapShared(times, alongRows, view, status, Mode::kShared);
}

Eigen::Quaterniond MultiGlidelockSystem::CalMapAlternating(const std::vector<double>& times,
                                                           const std::vector<uint8_t>& alongRows,
                                                           const WarpMapView& view, int* status) {
  return CalMapShared(times, alongRows, view, status, Mode::kAlternating);
}

// Takes the reference from the first stabiliser alone, even when Init was given one for each lens.
// If rendering fails after the reference was found, that reference is still returned, so callers
// must look at the status.
Eigen::Quaterniond MultiGlidelockSystem::CalMapShared(const std::vector<double>& times,
                                                      const std::vector<uint8_t>& alongRows, const WarpMapView& view,
                                                      int* status, Mode mode) {
  int result = CheckFrame(times, alongRows, view);
  Eigen::Quaterniond reference = Eigen::Quaterniond::Identity();
  if (result == 0) {
    std::vector<Eigen::Quaterniond> frame;
    // Index 0 exists here: CheckFrame has ruled out an empty system, and a successful Init stores
    // at least one pointer, possibly null.
    if (!stabilizers_[0] || stabilizers_[0]->GetOrientations(times, frame) != 0 || frame.size() != times.size()) {
      result = -1;
    } else {
      // A renderer forms lens · q(t) · reference. When q(t) equals the average, it cancels against
      // the conjugate and only lens · alignQuat_ remains, so the map shows just the deviation from
      // the average.
      reference = cvn::AverageOrientation(frame).conjugate() * alignQuat_;
      result = RenderLenses(times, alongRows, view, reference, mode);
    }
  }
  if (status) *status = result;
  return reference.conjugate();
}

// Each lens proposes a reference from its own stabiliser at its own time, and the sum of their
// outer products is reduced to one. All lenses are then rendered against it, each with its own
// orientations.
Eigen::Quaterniond MultiGlidelockSystem::CalMapMultiStabilizer(const std::vector<double>& times,
                                                               const std::vector<uint8_t>& alongRows,
                                                               const WarpMapView& view, int* status) {
  int result = CheckFrame(times, alongRows, view);
  // After the single-stabiliser Init the list holds one entry, so a frame with two times ends here
  // with −2.
  if (result == 0 && stabilizers_.size() < times.size()) result = kViewDoesNotFit;
  Eigen::Quaterniond reference = Eigen::Quaterniond::Identity();
  if (result == 0) {
    Eigen::Matrix4d m = Eigen::Matrix4d::Zero();
    for (size_t i = 0; i < times.size(); ++i) {
      const StabilizerPtr& s = stabilizers_[i];
      if (!s || s->GetOrientationCount() == 0) {
        result = -1;
        break;
      }
      Eigen::Quaterniond q;
      s->GetOrientation(q, times[i]);
      // The align rotation is already included in each proposal, so unlike in CalMapShared it is
      // not multiplied in afterwards.
      m += Outer(q.conjugate() * alignQuat_);
    }
    if (result == 0) {
      reference = cvn::DominantQuaternion(m);
      result = RenderLenses(times, alongRows, view, reference, Mode::kPerLens);
    }
  }
  if (status) *status = result;
  return reference.conjugate();
}

// The view covers one lens map, not the stack. The readout keeps its positive direction for every
// lens, so this does not reproduce the even lenses of CalMapAlternating.
int MultiGlidelockSystem::CalLensMap(double frameTime, bool alongRows, const Eigen::Quaterniond& reference,
                                     const WarpMapView& view, int lens) {
  if (lens < 0 || static_cast<size_t>(lens) >= renderers_.size() || !FitsLensView(view, 1)) return kViewDoesNotFit;
  GlidelockRender2& r = *renderers_[static_cast<size_t>(lens)];
  if (r.CalMap(view, reference, lensQuats_[static_cast<size_t>(lens)], frameTime, readoutTime_, alongRows,
               Eigen::Vector2d::Zero()) != 0)
    return -1;
  return r.WaitMap() == 0 ? 0 : -1;
}

double MultiGlidelockSystem::GetTableValue(double t) const {
  const auto& table = timeValueTable_;
  if (table.empty()) return 0;
  double value;
  // The negated comparison also catches NaN, which gets the first entry's value.
  if (!(t > table.front().first)) {
    value = table.front().second;
  } else if (!(t < table.back().first)) {
    value = table.back().second;
  } else {
    // t now lies strictly between the first and last times, so in an ascending table the search
    // finds neither begin nor end, and both after and the entry before it can be read.
    const auto after = std::upper_bound(table.begin(), table.end(), t,
                                        [](double x, const std::pair<double, double>& e) { return x < e.first; });
    const auto& [t1, v1] = *after;
    const auto& [t0, v0] = *(after - 1);
    // For entries (0, 1) and (2, 3), t = 0.5 gives 1 + 2 · 0.5 / 2 = 1.5, returned as 750. The
    // check keeps the divisor positive if the table is not in order.
    value = t1 > t0 ? v0 + (v1 - v0) * (t - t0) / (t1 - t0) : v1;
  }
  return value * 500;
}

// With two lenses, the stored rotation of lens 0 already contains the half turn added in
// InitLenses, so the result reflects it too. Eigen's constructor takes w first, which makes the
// second factor 90° about y.
Eigen::Quaterniond MultiGlidelockSystem::GetLensZeroQuat() const {
  if (lensQuats_.empty()) return Eigen::Quaterniond::Identity();
  return lensQuats_.front().conjugate() * Eigen::Quaterniond(M_SQRT1_2, 0, M_SQRT1_2, 0);
}

}  // namespace glidelock
