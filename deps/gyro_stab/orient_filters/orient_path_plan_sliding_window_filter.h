// Orientation filter that plans the view path over a window: each fed
// orientation becomes a levelled target, the new entry follows the previous
// one toward it with a gain that grows as the view nears the lens border or
// the angle limit, and the window is pulled toward smoothed targets and
// smoothed in place within the limit and the image. Released windowSize_
// samples late.
#pragma once

#include <deque>
#include <functional>

#include "orient_filters/sliding_window_filter_base.h"

namespace cvn {

class OrientPathPlanSlidingWindowFilter : public SlidingWindowFilterBase {
 public:
  OrientPathPlanSlidingWindowFilter();

  void Reset() override;
  // 0, or −2 (nothing stored) without a lens model.
  int32_t Feed(const Eigen::Quaterniond& q, double t, double control) override;

  // The new window entry for raw c, target p and correction k: p itself
  // for an empty window, else FollowEntry followed by AdaptPathWindow.
  Eigen::Quaterniond FollowAndAdapt(const Eigen::Quaterniond& c, const Eigen::Quaterniond& p,
                                    const Eigen::Quaterniond& k);
  // HeadroomSearch with a test that also takes two values (a boundary test
  // such as the shifted view's limit and scale), handed to every call.
  using AcceptableWith = std::function<bool(const Eigen::Quaterniond&, double, double)>;
  using SlidingWindowFilterBase::HeadroomSearch;
  static double HeadroomSearch(const Eigen::Quaterniond& d, const AcceptableWith& acceptable, double a, double b);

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
