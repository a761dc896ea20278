// Orientation filter that predicts each view from the previous one and a
// damped mean of the camera's recent steps, corrects it toward the camera
// with a strength that builds while the view runs short of room in the
// lens image, keeps a margin of 20 inside the image, and smooths the
// buffered views. Released windowSize_ samples late.
#pragma once

#include <deque>

#include "orient_filters/sliding_window_filter_base.h"

namespace cvn {

class OrientNonLinearSlidingWindowFilterPro : public SlidingWindowFilterBase {
 public:
  void Reset() override;
  // 0, or −2 (nothing stored) without a lens model; the third argument is
  // not read.
  int32_t Feed(const Eigen::Quaterniond& q, double t, double control) override;

  // Candidates strictly between indices first and last set, recursively,
  // to the spherical midpoint of the two around them, each fitted inside
  // the lens image as seen from its raw orientation; nothing for indices
  // outside the candidates or fewer than two apart.
  void SubdivideCandidates(size_t first, size_t last);
  // raw ⊗ (raw⁻¹ ⊗ x kept inside the image, without margin).
  Eigen::Quaterniond FitInside(const Eigen::Quaterniond& raw, const Eigen::Quaterniond& x) const {
    return FitMargin(raw, x, 0.0);
  }

  Eigen::Matrix4d stepMoments_ = Eigen::Matrix4d::Identity();
  Eigen::Quaterniond meanStep_ = Eigen::Quaterniond::Identity();
  Eigen::Quaterniond velocity_ = Eigen::Quaterniond::Identity();
  Eigen::Quaterniond correction_ = Eigen::Quaterniond::Identity();
  QuaternionList workCopy_;
  std::deque<Eigen::Quaterniond> candidates_;
  std::deque<Eigen::Quaterniond> stepHistory_;
  int32_t pressure_ = 0;
  int32_t stepHistoryLength_ = 50;
  double stepAngleRef_ = 0.006981317007977318;
  double correctionUnit_ = 0.0005235987755982988;
  int32_t pressureMax_ = 30;
  double deviationCos_ = 0.9848077922491802;
  double marginFraction_ = 0.28;

 private:
  void ProStep();
  Eigen::Quaterniond AccumulateStep(const Eigen::Quaterniond& s);
  // raw ⊗ (raw⁻¹ ⊗ x kept at least margin inside the image).
  Eigen::Quaterniond FitMargin(const Eigen::Quaterniond& raw, const Eigen::Quaterniond& x, double margin) const;
  void SmoothCandidates();
};

}  // namespace cvn
