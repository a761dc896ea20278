// Rotation footage filter that also chooses a field of view per frame: as
// wide as the range allows, narrowed ahead of time and slowly where the
// smoothed view would leave the valid lens area. Fields of view are sphere
// angles; the view ones are those of a camera at distance d behind the
// sphere's centre.
#pragma once

#include <functional>
#include <vector>

#include "view_filters/footage/footage_rotation3d_filter_fir.h"
#include "view_filters/footage/fov_plan.h"

namespace cvn {

class FootageFilterAutoFov : public FootageRotation3dFilter_FIR {
 public:
  // (boundary, camera orientation, view orientation, time) → whether the
  // view leaves the valid lens area.
  using FovBoundaryTest =
      std::function<bool(const ProjectBoundryPtr&, const Eigen::Quaterniond&, const Eigen::Quaterniond&, double)>;

  FootageFilterAutoFov();

  // −1, smoothed_ a copy of fed_, without a boundary or a range; else 0.
  int32_t Filter() override;
  void Clear() override;
  // false when the range reaches below 1e-6 (the floor is then 1e-6).
  bool SetFovRange(double maxFov, double rangeDeg) override;
  bool SetFovRangeByDistance(double viewFov, double d, double rangeDeg) override;
  // [fov/k, fov·k] with k = max(ratio, 1/ratio) within the floor and
  // ceiling; false, with a line on the standard output, when wider than the
  // last filter pass can plan.
  bool SetFovRangeByRatio(double fov, double ratio) override;
  bool SetFovRangeByRatioAtDistance(double viewFov, double d, double ratio) override;
  // The planned value of the frame nearest to t; maxFov_ before a result.
  double GetFovAt(double t) override;
  double GetViewFovAt(double t, double d) override;
  double GetMaxFov() override { return maxFov_; }
  double GetViewMaxFov(double d) override;
  double GetMinFov() override { return minFov_; }
  double GetViewMinFov(double d) override;
  int32_t GetFootageFilterData(std::vector<double>& times, QuaternionList& orientations,
                               std::vector<double>& fovs) override;
  int32_t SetFootageFilterData(const std::vector<double>& times, const QuaternionList& orientations,
                               const std::vector<double>& fovs) override;

  // The planned values with the change between narrowed frames limited to
  // the planner's steps; an alternative to the kernel easing that no query
  // reads.
  std::vector<double> LimitFovSlope() const;

  bool rangeSet_ = false;
  double fovCeiling_ = M_PI;
  double fovFloor_ = 0.5235987755982988;
  double maxFov_ = 0;
  double minFov_ = 0;
  double requestedFov_ = 0;
  std::vector<double> fovPerSample_;
  std::vector<double> fitFov_;
  bool portraitAdjusted_ = false;
  // The planner's parameters, recomputed by every Filter for the clip's rate.
  int32_t lookAheadCount_ = 0;
  int32_t leadCount_ = 0;
  double narrowStep_ = 0;
  double widenStep_ = 0;
  double widenScale_ = 0.008726646259971648;
  double widenMargin_ = 0;
  double widenGap_ = 0.003490658503988659;
  int32_t holdCount_ = 0;
  int32_t probeCount_ = 0;
  FovBoundaryTest fovBoundaryTest_;

 private:
  void SetPlanParams(const FovPlanParams& p);
  FovPlanParams PlanParams() const;
  // fitFov_: per smoothed sample the widest field of view, to 0.15°, whose
  // view stays inside.
  void SearchFitFov(size_t n);
  double BisectFitFov(const std::vector<double>& candidates, const std::vector<ProjectBoundryPtr>& boundaries,
                      size_t i) const;
  bool Fits(const ProjectBoundryPtr& boundary, size_t i) const;
};

}  // namespace cvn
