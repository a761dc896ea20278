// The per-frame, rolling-shutter-corrected sphere-to-lens map of one lens:
// for every cell of an equirectangular grid, where in the lens image that
// direction was recorded while the camera kept turning during readout.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <functional>
#include <memory>
#include <vector>

#include "GlidelockRender/warp_map.h"
#include "lens/geometry_wrapper_base.h"
#include "stabilizer/gyro_stabilizer.h"

namespace glidelock {

class GlidelockMapVulkan;

// Type 0 always, type 2 where Vulkan compute may be used.
bool IsComputeTypeAvailable(int computeType);

// The four mesh forms: one readout lookup or the refinement of the dense map,
// on the regular grid points or on points bent within a crop.
enum class GridOffsetVariant { kPlain, kRefined, kRefinedDeformed, kDeformed };

// A grid point bent within the crop (a sine across the longer side, a cubic
// across the shorter) and scaled about its centre onto the crop.
Eigen::Vector2d DeformGridPoint(const Eigen::Vector2d& point, const GridCrop& crop);

class GlidelockRender2 {
 public:
  GlidelockRender2();
  ~GlidelockRender2();
  GlidelockRender2(const GlidelockRender2&) = delete;
  GlidelockRender2& operator=(const GlidelockRender2&) = delete;

  // Positions are pixels of the W × H lens image (pixel centres on whole
  // numbers), divided by (W, H) when normalise is set, as the blenders' stitch
  // maps are: the blenders read a normalised position back as u·W, so a map
  // over (W − 1) would be drawn up to a pixel off towards the far edge.
  void InitProjection(cvn::GeometryPtr geometry, const SphereGrid& grid, int width, int height, bool normalise);
  void SetStabilizer(std::shared_ptr<cvn::Stabilizer::GyroStabilizer> stabilizer) {
    stabilizer_ = std::move(stabilizer);
  }
  // The lens for the Vulkan map: its 12 calibration values (at the
  // calibration size), its field of view, model type and mirroring.
  void SetLensParams(const std::vector<double>& lensParams, double maxFov, int modelType, int mirrored);
  // 0, or −1 (type 1, or Vulkan unavailable) with the compute type unchanged;
  // a failed Vulkan start leaves no Vulkan map.
  int InitCompute(int computeType, int mapWidth, int mapHeight);

  // The map of the frame at frameTime whose readout lasts readout seconds,
  // along rows or columns; rotation per time is L·q(t)·R. −1 without a
  // stabiliser or orientations. The Vulkan map is complete after WaitMap.
  int CalMap(const WarpMapView& view, const Eigen::Quaterniond& reference, const Eigen::Quaterniond& lens,
             double frameTime, double readout, bool alongRows, const Eigen::Vector2d& offset);
  // The same, the orientations fetched one by one (a stabiliser per lens).
  int CalMapPerSample(const WarpMapView& view, const Eigen::Quaterniond& reference, const Eigen::Quaterniond& lens,
                      double frameTime, double readout, bool alongRows, const Eigen::Vector2d& offset);
  // −1 when the Vulkan map could not be completed.
  int WaitMap();

  // The mesh of the frame on the CPU, with 52 readout samples (one past the
  // readout's end); the refined forms add the offset, the others subtract
  // it. The crop is used by the deformed forms only. −1 without a stabiliser
  // or orientations.
  int CalGridOffsetMap(const GridOffsetView& view, GridOffsetVariant variant, const Eigen::Quaterniond& reference,
                       const Eigen::Quaterniond& lens, double frameTime, double readout, bool alongRows,
                       const Eigen::Vector2d& offset, const GridCrop& crop = {});

  // One grid point through the same two steps, orientations asked of the
  // stabiliser directly; (+∞, +∞) when a projection fails.
  Eigen::Vector2d MapPoint(const Eigen::Vector2d& point, const Eigen::Quaterniond& reference,
                           const Eigen::Quaterniond& lens, double frameTime, double readout, bool alongRows,
                           const Eigen::Vector2d& offset);

  const GlidelockMapParams& Params() const { return params_; }
  int ComputeTypeInUse() const { return computeType_; }

 private:
  using ProjectFunc = std::function<bool(const Eigen::Vector2d&, const Eigen::Quaterniond&, Eigen::Vector2d&)>;

  int Prepare(const Eigen::Quaterniond& reference, const Eigen::Quaterniond& lens, double frameTime,
              double readout, bool perSample, Eigen::Quaterniond& centre, int samples = kReadoutSamples);
  // The lens position of a grid point: projected at the centre rotation,
  // refined by up to passes readout lookups, then once more at the readout
  // time of the last position; false when the lens cannot see it.
  bool LensPosition(const Eigen::Vector2d& point, const Eigen::Quaterniond& reference, const Eigen::Quaterniond& lens,
                    const Eigen::Quaterniond& centre, bool alongRows, const Eigen::Vector2d& scale, int passes,
                    Eigen::Vector2d& p) const;
  Eigen::Quaterniond SampleAt(double tau) const;
  Eigen::Vector2d ReadoutScale() const;
  void CalMapCpu(const WarpMapView& view, const Eigen::Quaterniond& reference, const Eigen::Quaterniond& lens,
                 const Eigen::Quaterniond& centre, bool alongRows, const Eigen::Vector2d& scale,
                 const Eigen::Vector2d& offset) const;
  int CalMapVulkan(const WarpMapView& view, const Eigen::Quaterniond& reference, const Eigen::Quaterniond& lens,
                   const Eigen::Quaterniond& centre, bool alongRows, const Eigen::Vector2d& scale,
                   const Eigen::Vector2d& offset);

  std::shared_ptr<GlidelockMapVulkan> mapVulkan_;
  ProjectFunc projectFunc_;
  int imageWidth_ = 0;
  int imageHeight_ = 0;
  double normalizeOutput_ = 0;
  std::vector<double> sampleTimes_;
  std::vector<Eigen::Quaterniond> sampleQuats_;
  std::shared_ptr<cvn::Stabilizer::GyroStabilizer> stabilizer_;
  GlidelockMapParams params_{};
  int computeType_ = CPU;
};

}  // namespace glidelock
