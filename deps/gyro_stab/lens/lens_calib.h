// Calibration records of the lenses of one camera, and lens geometries made
// from them.
#pragma once

#include <Eigen/Core>

#include <cstdint>
#include <vector>

#include "lens/binary_stream.h"
#include "lens/geometry_wrapper_base.h"

namespace cvn {

struct LegacyLensParams;

struct LensCalib {
  // Polynomial lenses: (1, k1, k2, k3), radius fx·θ·(1 + k1·θ + k2·θ² + k3·θ³).
  // Omnidirectional lenses: (k1, k2, k3, p1, p2).
  std::vector<double> distortion;
  int32_t width = 0, height = 0;
  double fx = 0, fy = 0;
  double cx = 0, cy = 0;
  double xi = 0;
  int32_t lensType = -1;
  int32_t modelType = -1;  // 0 polynomial fisheye, 3 omnidirectional
  Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
  Eigen::Vector3d translation = Eigen::Vector3d::Zero();
  int32_t lensVersion = 11;
  int32_t mirror = 0;

  // The circle form of a polynomial lens.
  static void ToLegacyParams(const LensCalib& calib, LegacyLensParams& out);
};

// A polynomial lens described by its image circle: the radius at θ degrees
// is R·(P(θ) − c0)/(P(F/2) − c0).
struct LegacyLensParams {
  double c0 = 0, c1 = 1, c2 = 0, c3 = 0, c4 = 0;
  double fov = 0;  // degrees
  int32_t lensType = 0;
  int32_t width = 0, height = 0;
  double cx = 0, cy = 0;
  double radius = 0;

  // Fills the polynomial part of a record; the rest is left as it is.
  static void ToLensCalib(const LegacyLensParams& params, LensCalib& calib);
};

class LensCalibList {
 public:
  // A different count replaces every record by a default one.
  void Resize(int64_t n);
  int64_t Count() const { return static_cast<int64_t>(lenses_.size()); }
  bool Empty() const { return lenses_.empty(); }
  LensCalib& operator[](size_t i) { return lenses_[i]; }
  const LensCalib& operator[](size_t i) const { return lenses_[i]; }
  std::vector<LensCalib>::iterator begin() { return lenses_.begin(); }
  std::vector<LensCalib>::iterator end() { return lenses_.end(); }
  std::vector<LensCalib>::const_iterator begin() const { return lenses_.begin(); }
  std::vector<LensCalib>::const_iterator end() const { return lenses_.end(); }
  void Append(const LensCalib& lens) { lenses_.push_back(lens); }

  // 2 when a polynomial lens differs from the default of its lens type, else 0.
  int RequiredOffsetVersion() const;

 private:
  std::vector<LensCalib> lenses_;
};

// (cx, cy, d0..d4, width, height, fx, fy, ξ).
std::vector<double> LensCalibToGeometryParams(const LensCalib& calib);

// 0 polynomial fisheye, 2 pinhole, 3 omnidirectional; null for other types,
// for a vector that does not hold 12 values and for parameters that are not
// all numbers or give a zero focal length.
GeometryPtr CreateLensGeometry(const std::vector<double>& params, int type);

// Null, with the name read, when the stream names no model or gives it
// parameters that are not all numbers.
GeometryPtr CreateLensGeometryFromStream(BinaryReader& in);

// Whether a polynomial lens still has the default curve of its lens type.
bool HasDefaultPolynomial(const LensCalib& calib);

}  // namespace cvn
