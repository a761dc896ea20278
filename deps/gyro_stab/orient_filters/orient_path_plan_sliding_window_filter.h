// Orientation filter that plans the view path over a window: each fed
// orientation becomes a levelled target, the new entry follows the previous
// one toward it with a gain that grows as the view nears the lens border or
// the angle limit, and the window is pulled toward smoothed targets and
// smoothed in place within the limit and the image. Released windowSize_
// samples late.
#pragma once

#include <deque>

#include "orient_filters/sliding_window_filter_base.h"

namespace cvn {

class OrientPathPlanSlidingWindowFilter : public SlidingWindowFilterBase {
 public:
  OrientPathPlanSlidingWindowFilter();

  void Reset() override;
  // 0, or −2 (nothing stored) without a lens model.
  int32_t Feed(const Eigen::Quaterniond& q, double t, double control) override;

  int32_t nearLimitCount_ = 0;
  int32_t smoothPasses_ = 7;
  std::deque<Eigen::Quaterniond> rawWindow_;
  std::deque<Eigen::Quaterniond> targetWindow_;
  std::deque<Eigen::Quaterniond> corrections_;
  QuaternionList workCopy_;

 private:
  void PlanStep(const Eigen::Quaterniond& c, double t);
  Eigen::Quaterniond FollowEntry(const Eigen::Quaterniond& c, const Eigen::Quaterniond& p,
                                 const Eigen::Quaterniond& k);
  void AdaptPathWindow();
  void SmoothPathWindow();
  bool Out(const Eigen::Quaterniond& q) const { return outOfBoundary_(q); }
};

}  // namespace cvn
