// Factory of the online orientation filters by type number.
#pragma once

#include <memory>

#include "orient_filters/sliding_window_filter_base.h"

namespace cvn {

// 0 gimbal, 1 non-linear sliding window, 2 non-linear, 3 its Pro variant,
// 4 path planning, 5 non-linear without buffer, each reset once; an empty
// pointer for every other type.
std::shared_ptr<SlidingWindowFilterBase> CreateOrientFilter(int32_t type);

}  // namespace cvn
