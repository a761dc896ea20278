// Footage filter that smooths the camera path by a regression spline through
// the rotation vectors of the conjugated fed orientations, refitted where the
// view would leave the lens's valid area.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "smoothing/regression_spline.h"
#include "view_filters/footage/footage_filter_base_fir.h"

namespace cvn {

class SplineSmoothFilter : public FootageFilterBase_FIR {
 public:
  SplineSmoothFilter();

  // Always 0: the spline's orientation at t with the view base, the view
  // offset and, for the full-directional type, the roll taken out.
  int32_t GetOrient(double t, Eigen::Quaterniond& out) override;
  // The projected view border per stored time; nothing without a boundary
  // or a camera source.
  void WriteTextDump(const std::string& path) override;
  // Stores the value, which the smoothing does not read, and returns it.
  double SetFrameInterval(double x) override;
  double SetViewVector(const Eigen::Vector3d& v) override;
  void Feed(const Eigen::Quaterniond& q, double t, double exposureMs) override;
  // −1 without samples or when the fit cannot be solved, else 0.
  int32_t Filter() override;
  void Clear() override;

  // The one operation this filter adds to the footage filters' own.
  virtual void SetKnotSpacing(double seconds) { knotSpacing_ = seconds; }
  Eigen::Quaterniond OrientationAt(double t) const;
  // The boundary's test of the view at t; false without a boundary or a
  // camera source.
  bool IsOutOfBoundary(double t) const;
  // Knots every knotSpacing_ from the first stored time, the last time
  // itself last; false when the fit cannot be solved.
  bool FitSpline();
  // Positions in indices whose sample's view leaves the boundary.
  std::vector<int32_t> OutOfBoundaryPositions(const std::vector<int32_t>& indices) const;
  bool RefitWithPredicate(const std::function<bool(double)>& reject);
  // The spline refined between the first and last listed samples' times and
  // refitted over them; false for an empty list, indices outside the
  // samples or a failed solve.
  bool RefineRange(const std::vector<int32_t>& indices, bool fixEnds);
  void SetSplineWeight(double t0, double t1, double w) { spline_->SetWeight(t0, t1, w); }
  void WriteSplineSamples(const std::string& path) const;
  void WriteRotationVectors(const std::string& path) const;

  std::shared_ptr<RegressionSpline> spline_;
  Eigen::Vector3d referenceDirection_{1, 0, 0};
  std::vector<Eigen::Vector3d> rotationVectors_;
  Eigen::Vector3d previousRotationVector_ = Eigen::Vector3d::Zero();
  double knotSpacing_ = 0.066;
  double smoothFactor_ = 0.0033;
  int32_t padCount_ = 10;

 private:
  bool BoundaryHasLens() const;
  // The rotation vectors again from the stored orientations, for samples
  // restored from a state record.
  void RebuildRotationVectors();
};

// The rotation vector of c nearest to previous (differing by whole turns).
Eigen::Vector3d QuaternionToRotationVector(const Eigen::Vector3d& previous, Eigen::Quaterniond c);

}  // namespace cvn
