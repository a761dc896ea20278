// One glidelock renderer per lens of a calibration, driven together once per
// frame into one stacked map, against the frame's mean orientation.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GlidelockRender/glidelock_render2.h"
#include "GlidelockRender/warp_map.h"
#include "lens/geometry_wrapper_base.h"
#include "stabilizer/gyro_stabilizer.h"

namespace glidelock {

class MultiGlidelockSystem {
 public:
  using StabilizerPtr = std::shared_ptr<cvn::Stabilizer::GyroStabilizer>;

  MultiGlidelockSystem();
  ~MultiGlidelockSystem();
  MultiGlidelockSystem(const MultiGlidelockSystem&) = delete;
  MultiGlidelockSystem& operator=(const MultiGlidelockSystem&) = delete;

  // Applied on the output side of every lens map; (0, 0, 1, 0) until set.
  void SetAlignQuat(const Eigen::Quaterniond& q) { alignQuat_ = q; }
  void SetReadoutTime(double seconds) { readoutTime_ = seconds; }
  // For the renderers of the next Init.
  void SetComputeType(int computeType) { computeType_ = computeType; }
  // (time, value) pairs in ascending time for GetTableValue.
  void SetTimeValueTable(std::vector<std::pair<double, double>> table) { timeValueTable_ = std::move(table); }

  // A W_map × H_map map per lens of the text, positions in the W × H lens
  // images. 0, or −1 (the system left empty) for a text without lenses, a lens
  // model that cannot be built, fewer stabilisers than lenses, or a lens whose
  // renderer cannot take the compute type.
  int Init(const std::string& offset, int mapWidth, int mapHeight, int width, int height, StabilizerPtr stabilizer,
           bool normalise);
  int Init(const std::string& offset, int mapWidth, int mapHeight, int width, int height,
           const std::vector<StabilizerPtr>& stabilizers, bool normalise);

  // The maps of all lenses into a view of N·H_map rows, lens i at frame time
  // times[i]; returns conj(R), the frame's orientation the maps are rendered
  // against. status: 0, −1 a lens map failed (no stabiliser or orientations,
  // or the device), −2 the times, flags or view do not fit the system. The
  // identity stands for an R that could not be found (−2, or no orientations
  // for it); maps that failed are not to be used.
  Eigen::Quaterniond CalMap(const std::vector<double>& times, const std::vector<uint8_t>& alongRows,
                            const WarpMapView& view, int* status = nullptr);
  // The same with a stabiliser per lens.
  Eigen::Quaterniond CalMapMultiStabilizer(const std::vector<double>& times, const std::vector<uint8_t>& alongRows,
                                           const WarpMapView& view, int* status = nullptr);
  // As CalMap, lenses 0, 2, … read out in the opposite direction.
  Eigen::Quaterniond CalMapAlternating(const std::vector<double>& times, const std::vector<uint8_t>& alongRows,
                                       const WarpMapView& view, int* status = nullptr);
  // One lens's map into a W_map × H_map view against the given reference,
  // complete on return: 0, −1 as CalMap, −2 for another view or lens.
  int CalLensMap(double frameTime, bool alongRows, const Eigen::Quaterniond& reference, const WarpMapView& view,
                 int lens);
  // conj(L_0) turned a quarter about y; the identity without lenses.
  Eigen::Quaterniond GetLensZeroQuat() const;
  // The time-value table at t, linear between its entries and held at its
  // ends, times 500; 0 for an empty table.
  double GetTableValue(double t) const;

  int LensCount() const { return static_cast<int>(renderers_.size()); }
  const Eigen::Quaterniond& LensQuat(int i) const { return lensQuats_[static_cast<size_t>(i)]; }
  int LensComputeType(int i) const { return renderers_[static_cast<size_t>(i)]->ComputeTypeInUse(); }

 private:
  int InitLenses(const std::string& offset, int mapWidth, int mapHeight, int width, int height,
                 std::vector<StabilizerPtr> stabilizers, bool perLens, bool normalise);
  enum class Mode { kShared, kPerLens, kAlternating };

  int CheckFrame(const std::vector<double>& times, const std::vector<uint8_t>& alongRows,
                 const WarpMapView& view) const;
  bool FitsLensView(const WarpMapView& view, size_t lenses) const;
  WarpMapView LensView(const WarpMapView& view, size_t lens) const;
  Eigen::Quaterniond CalMapShared(const std::vector<double>& times, const std::vector<uint8_t>& alongRows,
                                  const WarpMapView& view, int* status, Mode mode);
  int RenderLenses(const std::vector<double>& times, const std::vector<uint8_t>& alongRows, const WarpMapView& view,
                   const Eigen::Quaterniond& reference, Mode mode);

  std::vector<std::shared_ptr<GlidelockRender2>> renderers_;
  std::vector<cvn::GeometryPtr> geometries_;
  std::vector<Eigen::Quaterniond, Eigen::aligned_allocator<Eigen::Quaterniond>> lensQuats_;
  Eigen::Quaterniond alignQuat_{0, 0, 0, 1};  // (x, y, z, w) = (0, 0, 1, 0)
  std::vector<StabilizerPtr> stabilizers_;
  int mapWidth_ = 0;
  int mapHeight_ = 0;
  double readoutTime_ = 0.024;
  std::vector<std::pair<double, double>> timeValueTable_;
  int computeType_ = CPU;
};

}  // namespace glidelock
