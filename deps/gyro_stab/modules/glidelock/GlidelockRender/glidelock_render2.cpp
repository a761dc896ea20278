/*
 * Turns a frame's gyro orientations into lens positions for the cells of a sphere grid, on the CPU
 * through TBB or on the GPU through Vulkan. CalMap and CalMapPerSample let Prepare collect the
 * rotations over the readout into sampleQuats_, then hand them to CalMapCpu or CalMapVulkan. The
 * CPU map is finished on return, the Vulkan one only after WaitMap. InitProjection has to come
 * before SetLensParams, which reads the image size it stores, and before the first map.
 * sampleTimes_, sampleQuats_ and params_ are reused by each frame, so one renderer handles one map
 * call at a time.
 */
#include "GlidelockRender/glidelock_render2.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <limits>

#include "GlidelockRender/glidelock_map_vulkan.h"
#include "lens/lens_projection_common.h"
#include "vulkan_layer/vulkan_feature.h"

namespace glidelock {
namespace {

// The number of intervals across the readout, 50 for 51 samples. The step of 0.02 in Prepare is
// its reciprocal, so the two must change together.
constexpr int kLastSample = kReadoutSamples - 1;

void WriteInvalid(float* cell) {
  cell[0] = kInvalidCell;
  cell[1] = kInvalidCell;
}

// The order is x, y, z, w, whereas Eigen's four-number constructor takes w first.
void StoreQuaternion(float out[4], const Eigen::Quaterniond& q) {
  out[0] = static_cast<float>(q.x());
  out[1] = static_cast<float>(q.y());
  out[2] = static_cast<float>(q.z());
  out[3] = static_cast<float>(q.w());
}

}  // namespace

// Columns wrap, so the last one stops a step short of the full turn, while rows include both
// poles. For 8 × 5 cells both steps are 45°: columns run from 0° to 315° and rows from +90° to
// −90°. rows must be at least 2, or the latitude step divides by zero.
SphereGrid SphereGrid::ForMap(int64_t cols, int64_t rows, double lonOffset) {
  SphereGrid grid;
  grid.lonOffset = lonOffset;
  grid.lonStep = 2 * M_PI / static_cast<double>(cols);
  grid.latStep = M_PI / static_cast<double>(rows - 1);
  return grid;
}

bool IsComputeTypeAvailable(int computeType) {
  if (computeType == CPU) return true;
  if (computeType == VULKAN) return ulv::vulkan_feature::VulkanSupport();
  return false;
}

GlidelockRender2::GlidelockRender2() = default;
GlidelockRender2::~GlidelockRender2() = default;

void GlidelockRender2::InitProjection(cvn::GeometryPtr geometry, const SphereGrid& grid, int width, int height,
                                      bool normalise) {
  const double sx = normalise ? 1.0 / width : 1.0, sy = normalise ? 1.0 / height : 1.0;
  normalizeOutput_ = normalise ? 1.0 : 0.0;
  // The closure owns a share of the geometry and copies of the grid and scales, so it stays valid
  // after this call returns. A later InitProjection is needed for a new grid or image size to take
  // effect.
  projectFunc_ = [geometry = std::move(geometry), grid, sx, sy](const Eigen::Vector2d& point,
                                                                 const Eigen::Quaterniond& q, Eigen::Vector2d& out) {
    const double lat = M_PI / 2 - grid.latStep * point.y();
    // Longitude falls as x grows. With 8 columns and no offset, column 2 lies at 270°, which on
    // the equator is the direction (0, −1, 0).
    const double lon = 2 * M_PI - grid.lonOffset - grid.lonStep * point.x();
    const Eigen::Vector3d v(std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat));
    const bool ok = geometry->Project(q * v, out);
    // The scaling is applied whatever Project returned, so out means something only when the
    // result is true.
    out = {out.x() * sx, out.y() * sy};
    return ok;
  };
  imageWidth_ = width;
  imageHeight_ = height;
}

// Reads imageWidth_ and imageHeight_, so InitProjection must have run. The values used are 0–1
// principal point, 2–6 distortion coefficients, 7–8 calibration size, 9–10 focal lengths and 11
// xi; a shorter vector makes at() throw.
void GlidelockRender2::SetLensParams(const std::vector<double>& p, double maxFov, int modelType, int mirrored) {
  // The calibration resampled to the lens image as the CPU geometry's
  // Rescale resamples it, so that both back-ends see one lens.
  const double a = cvn::ResampleFactor(imageWidth_, p.at(7)), b = cvn::ResampleFactor(imageHeight_, p.at(8));
  params_.principal_point[0] = static_cast<float>(p.at(0) * a);
  params_.principal_point[1] = static_cast<float>(p.at(1) * b);
  params_.focal[0] = static_cast<float>(p.at(9) * a);
  params_.focal[1] = static_cast<float>(p.at(10) * b);
  params_.image_size[0] = static_cast<float>(imageWidth_);
  params_.image_size[1] = static_cast<float>(imageHeight_);
  params_.xi = static_cast<float>(p.at(11));
  params_.lens_type = modelType;
  params_.focal_x_sign = mirrored != 0 ? -1.0f : 1.0f;
  params_.max_theta = static_cast<float>(maxFov / 2);
  for (int i = 0; i < 5; ++i) params_.coeffs[i] = static_cast<float>(p.at(2 + i));
}

// computeType_ is written only on success. After a failed Vulkan start on a renderer already set
// to VULKAN, the type therefore stays VULKAN without a map object, and CalMapVulkan answers −1.
int GlidelockRender2::InitCompute(int computeType, int mapWidth, int mapHeight) {
  if (computeType == METAL) return -1;
  if (computeType == VULKAN) {
    // A start that fails leaves no Vulkan map, also none from before: its
    // maps would not be the ones asked for.
    mapVulkan_ = std::make_shared<GlidelockMapVulkan>();
    if (mapVulkan_->Init(mapWidth, mapHeight) != 0) {
      mapVulkan_.reset();
      return -1;
    }
    computeType_ = VULKAN;
    return 0;
  }
  computeType_ = computeType;
  return 0;
}

// Fills the sample arrays for one frame and computes the rotation at its middle, from which
// LensPosition starts. Rotations compose as lens · q(t) · reference, so the reference acts on the
// grid direction first and the lens rotation last.
int GlidelockRender2::Prepare(const Eigen::Quaterniond& reference, const Eigen::Quaterniond& lens,
                              double frameTime, double readout, bool perSample, Eigen::Quaterniond& centre,
                              int samples) {
  if (!stabilizer_) return -1;
  Eigen::Quaterniond qc = Eigen::Quaterniond::Identity();
  stabilizer_->GetOrientation(qc, frameTime);
  centre = (lens * qc) * reference;
  sampleTimes_.resize(static_cast<size_t>(samples));
  // The times are centred on frameTime. For frameTime 1.0 and readout 0.024, sample 0 is at 0.988,
  // sample 25 at 1.0 and sample 50 at 1.012. A negative readout runs the same span backwards.
  for (int k = 0; k < samples; ++k) sampleTimes_[k] = (frameTime - readout / 2) + k * 0.02 * readout;
  if (perSample) {
    // Starting from the identity gives every sample a valid rotation before the stabiliser is
    // asked.
    sampleQuats_.assign(static_cast<size_t>(samples), Eigen::Quaterniond::Identity());
    for (int k = 0; k < samples; ++k) stabilizer_->GetOrientation(sampleQuats_[k], sampleTimes_[k]);
  } else if (stabilizer_->GetOrientations(sampleTimes_, sampleQuats_) == -1 ||
             sampleQuats_.size() != static_cast<size_t>(samples)) {
    return -1;
  }
  return 0;
}

// The orientation at a fraction tau of the readout, by slerp between the two neighbouring samples.
// A tau of 0.33 gives f = 16.5, halfway between samples 16 and 17. Needs the non-empty list that a
// successful Prepare leaves.
Eigen::Quaterniond GlidelockRender2::SampleAt(double tau) const {
  // 50 samples span the readout; a mesh holds one more beyond its end.
  const double f = kLastSample * tau;
  const auto last = static_cast<double>(sampleQuats_.size() - 1);
  // Written as a negation so that NaN also ends here and never reaches the integer cast.
  if (!(f >= 0)) return sampleQuats_.front();
  if (f >= last) return sampleQuats_.back();
  const int k = static_cast<int>(f);
  return sampleQuats_[k].slerp(f - k, sampleQuats_[k + 1]);
}

// Factors that bring a projected position to a 0 to 1 fraction of the readout. Normalised
// positions already are such fractions; pixel positions are divided by the image size.
Eigen::Vector2d GlidelockRender2::ReadoutScale() const {
  return normalizeOutput_ != 0 ? Eigen::Vector2d(1, 1) : Eigen::Vector2d(1.0 / imageWidth_, 1.0 / imageHeight_);
}

int GlidelockRender2::CalMap(const WarpMapView& view, const Eigen::Quaterniond& reference,
                             const Eigen::Quaterniond& lens, double frameTime, double readout, bool alongRows,
                             const Eigen::Vector2d& offset) {
  Eigen::Quaterniond centre;
  if (Prepare(reference, lens, frameTime, readout, false, centre) != 0) return -1;
  if (computeType_ == VULKAN) return CalMapVulkan(view, reference, lens, centre, alongRows, ReadoutScale(), offset);
  CalMapCpu(view, reference, lens, centre, alongRows, ReadoutScale(), offset);
  return 0;
}

// Differs from CalMap only in the flag to Prepare, which fills sampleQuats_ by single queries
// instead of one batch query.
int GlidelockRender2::CalMapPerSample(const WarpMapView& view, const Eigen::Quaterniond& reference,
                                      const Eigen::Quaterniond& lens, double frameTime, double readout,
                                      bool alongRows, const Eigen::Vector2d& offset) {
  Eigen::Quaterniond centre;
  if (Prepare(reference, lens, frameTime, readout, true, centre) != 0) return -1;
  if (computeType_ == VULKAN) return CalMapVulkan(view, reference, lens, centre, alongRows, ReadoutScale(), offset);
  CalMapCpu(view, reference, lens, centre, alongRows, ReadoutScale(), offset);
  return 0;
}

// Position and time depend on each other: the row or column a point lands on sets when it was
// read, and that time sets the rotation which decides where it lands. The loop solves this by
// repeated substitution, starting from the rotation at mid-readout.
bool GlidelockRender2::LensPosition(const Eigen::Vector2d& point, const Eigen::Quaterniond& reference,
                                    const Eigen::Quaterniond& lens, const Eigen::Quaterniond& centre, bool alongRows,
                                    const Eigen::Vector2d& scale, int passes, Eigen::Vector2d& p) const {
  const auto rotationAt = [&](const Eigen::Vector2d& at) {
    const double tau = alongRows ? at.y() * scale.y() : at.x() * scale.x();
    return Eigen::Quaterniond((lens * SampleAt(tau)) * reference);
  };
  if (!projectFunc_(point, centre, p)) return false;
  // A pass that leaves the field of view (the point lies at its rim) ends
  // the refinement at the last position seen.
  for (int pass = 0; pass < passes; ++pass) {
    // Projected into a separate variable, because a failed projection may still overwrite its
    // output and p must keep the last good position.
    Eigen::Vector2d next;
    if (!projectFunc_(point, rotationAt(p), next)) break;
    // Measured in output units, so the tolerance means pixels or image fractions depending on
    // normalise.
    const double moved = (next - p).norm();
    p = next;
    if (moved < kRefineTolerance) break;
  }
  // p may be both input and output here, since rotationAt has returned its quaternion before the
  // projection writes to p. A failure at this last step marks the point as unseen, even if earlier
  // passes succeeded.
  return projectFunc_(point, rotationAt(p), p);
}

void GlidelockRender2::CalMapCpu(const WarpMapView& view, const Eigen::Quaterniond& reference,
                                 const Eigen::Quaterniond& lens, const Eigen::Quaterniond& centre, bool alongRows,
                                 const Eigen::Vector2d& scale, const Eigen::Vector2d& offset) const {
  // Rows are shared out among threads. Each task writes only the cells of its own rows and
  // otherwise reads shared state, so no lock is taken here; projectFunc_ and its geometry are
  // called from several threads at once.
  tbb::parallel_for(tbb::blocked_range<int64_t>(0, view.rows, 1), [&](const tbb::blocked_range<int64_t>& range) {
    for (int64_t y = range.begin(); y < range.end(); ++y) {
      for (int64_t x = 0; x < view.cols; ++x) {
        float* cell = view.Cell(x, y);
        Eigen::Vector2d p;
        if (!LensPosition(Eigen::Vector2d(static_cast<double>(x), static_cast<double>(y)), reference, lens, centre,
                          alongRows, scale, kMaxRefinePasses, p)) {
          WriteInvalid(cell);
          continue;
        }
        // The offset goes only to visible cells; cells marked invalid keep the exact marker value.
        cell[0] = static_cast<float>(offset.x()) + static_cast<float>(p.x());
        cell[1] = static_cast<float>(offset.y()) + static_cast<float>(p.y());
      }
    }
  });
}

// Completes the parameter block with this frame's values, on top of the lens values left by
// SetLensParams, and submits it with the samples. A return of 0 means submitted, not finished.
int GlidelockRender2::CalMapVulkan(const WarpMapView& view, const Eigen::Quaterniond& reference,
                                   const Eigen::Quaterniond& lens, const Eigen::Quaterniond& centre, bool alongRows,
                                   const Eigen::Vector2d& scale, const Eigen::Vector2d& offset) {
  params_.time_scale[0] = static_cast<float>(scale.x());
  params_.time_scale[1] = static_cast<float>(scale.y());
  StoreQuaternion(params_.quat_left, lens);
  StoreQuaternion(params_.quat_right, reference);
  StoreQuaternion(params_.quat_init, centre);
  params_.map_offset[0] = static_cast<float>(offset.x());
  params_.map_offset[1] = static_cast<float>(offset.y());
  params_.time_from_x = alongRows ? 0 : 1;
  std::vector<double> quats;
  quats.reserve(4 * kReadoutSamples);
  for (const Eigen::Quaterniond& q : sampleQuats_) quats.insert(quats.end(), {q.x(), q.y(), q.z(), q.w()});
  // The Vulkan map needs contiguous rows.
  if (!mapVulkan_ || view.stride != view.cols) return -1;
  // This Mat wraps the caller's memory without copying, so view.data must stay allocated until
  // WaitMap has returned.
  cv::Mat map(static_cast<int>(view.rows), static_cast<int>(view.cols), CV_32FC2, view.data);
  return mapVulkan_->Submit(&params_, quats.data(), map) == 0 ? 0 : -1;
}

// A CPU map was already complete when CalMap returned, so there is nothing to wait for.
int GlidelockRender2::WaitMap() {
  if (computeType_ != VULKAN || !mapVulkan_) return 0;
  return mapVulkan_->Wait();
}

// Works without the sample arrays: the first projection at frameTime finds the readout fraction,
// the second uses the orientation at that moment. It makes a single correction where CalMapCpu
// iterates, so the two can differ slightly under fast rotation.
Eigen::Vector2d GlidelockRender2::MapPoint(const Eigen::Vector2d& point, const Eigen::Quaterniond& reference,
                                           const Eigen::Quaterniond& lens, double frameTime, double readout,
                                           bool alongRows, const Eigen::Vector2d& offset) {
  const Eigen::Vector2d none = Eigen::Vector2d::Constant(std::numeric_limits<double>::infinity());
  if (!stabilizer_) return none;
  Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
  stabilizer_->GetOrientation(q, frameTime);
  Eigen::Vector2d p;
  if (!projectFunc_(point, (lens * q) * reference, p)) return none;
  const Eigen::Vector2d scale = ReadoutScale();
  const double tau = alongRows ? p.y() * scale.y() : p.x() * scale.x();
  // tau is not clamped here as it is in SampleAt. With readout 0.024, a tau of 0.25 asks for the
  // orientation 0.006 before frameTime.
  stabilizer_->GetOrientation(q, frameTime - readout / 2 + readout * tau);
  if (!projectFunc_(point, (lens * q) * reference, p)) return none;
  return p + offset;
}

}  // namespace glidelock
