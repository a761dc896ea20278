// Footage filter that follows one viewing direction: the fed camera
// orientations turn the view direction into camera coordinates, that path is
// smoothed on the sphere within a limit of where the camera looked, and a
// query looks along the smoothed direction.
#pragma once

#include <vector>

#include "view_filters/footage/footage_filter_base_fir.h"

namespace cvn {

class FootageViewportFilter_FIR : public FootageFilterBase_FIR {
 public:
  FootageViewportFilter_FIR();

  // Identity for the still type; status 2 before anything was fed.
  int32_t GetOrient(double t, Eigen::Quaterniond& out) override;
  double SetFrameInterval(double x) override;
  double SetViewVector(const Eigen::Vector3d& v) override;
  void Feed(const Eigen::Quaterniond& q, double t, double exposureMs) override;
  // Smooths the view path within a limit of where the camera looked: the
  // boundary's recommended maximum, at least 10° (the 10° alone without a
  // boundary); 5° and one pass for the bullet-time types. Returns 0.
  int32_t Filter() override;
  void Clear() override;
  // The compact state: view direction, offset, intervals, type, the view
  // vectors and their times; both return the state's size in bytes.
  int32_t SaveState(ByteVector& bytes) override;
  int32_t LoadState(const ByteVector& bytes) override;
  void SetRotationOffset(const Eigen::Quaterniond& q) { rotationOffset_ = q; }
  // The offset conj(p ⊗ q).
  void SetRotationOffsetFromPair(const Eigen::Quaterniond& p, const Eigen::Quaterniond& q) {
    rotationOffset_ = (p * q).conjugate();
  }
  // The smoothed view direction at t, between the two fed times around it;
  // the first or last one outside them, (−1, 0, 0) before anything is fed.
  Eigen::Vector3d ViewVectorAt(double t) const;

  Eigen::Vector3d viewDirection_{-1, 0, 0};
  Eigen::Quaterniond rotationOffset_ = Eigen::Quaterniond::Identity();
  double frameInterval_ = 0.033;
  double spareAngle_ = 0.7853981633974483;
  double frameRate_ = 1 / 0.033;
  std::vector<Eigen::Vector3d> viewVectors_;
};

}  // namespace cvn
