// Planning of a per-frame field of view from the widest one that fits each
// frame: narrowed ahead of time at a bounded rate, widened only after the
// room ahead has lasted, and then eased by Gaussian kernels that never pass
// a frame's fitting value.
#pragma once

#include <cstdint>
#include <vector>

namespace cvn {

struct FovPlanParams {
  int32_t lookAheadCount = 0;  // planner window in samples
  int32_t leadCount = 0;       // samples granted before a narrowing must start
  double narrowStep = 0;       // change per sample while narrowing
  double widenStep = 0;        // change per sample while widening
  double widenScale = 0;       // window-mean excess that widens at full step
  double widenMargin = 0;      // the window mean must exceed the current value by more
  double widenGap = 0;         // the window minimum must exceed the current value by more
  int32_t holdCount = 0;       // samples the widening condition must hold first
  int32_t probeCount = 0;      // samples of widening looked ahead

  // The planner's parameters for a clip of rate samples per second.
  static FovPlanParams ForRate(double rate);
};

// One value per entry of fit, within [minFov, maxFov]; minFov is at most
// the smallest fitting value. A clip shorter than the look-ahead window
// gets the smallest fitting value throughout.
std::vector<double> PlanFov(const std::vector<double>& fit, double minFov, double maxFov, const FovPlanParams& params);

// The plan eased by kernels of up to 77 samples, each frame's kernel
// shortened where the eased value would pass its fitting value; fewer than
// four samples stay as they are.
std::vector<double> SmoothFovPlan(const std::vector<double>& plan, const std::vector<double>& fit, double minFov,
                                  double maxFov);

// The plan with the change between its narrowed samples (those more than
// 1e-9 below maxFov) limited to widenStep per sample going up and
// narrowStep going down. Values are only ever lowered, so a limited value
// still fits wherever the plan did; samples at maxFov are left as they are.
std::vector<double> LimitFovSlope(const std::vector<double>& plan, double maxFov, double narrowStep,
                                  double widenStep);

}  // namespace cvn
