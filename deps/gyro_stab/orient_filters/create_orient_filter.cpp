/*
 * Maps a type number to one of six concrete filters and returns it through the shared base
 * pointer, so the caller works only with the base interface.
 */
#include "orient_filters/create_orient_filter.h"

#include "orient_filters/gimbal_filter.h"
#include "orient_filters/orient_non_linear_filter.h"
#include "orient_filters/orient_non_linear_no_buffer_filter.h"
#include "orient_filters/orient_non_linear_sliding_window_filter.h"
#include "orient_filters/orient_non_linear_sliding_window_filter_pro.h"
#include "orient_filters/orient_path_plan_sliding_window_filter.h"

namespace cvn {

std::shared_ptr<SlidingWindowFilterBase> CreateOrientFilter(int32_t type) {
  std::shared_ptr<SlidingWindowFilterBase> f;
  switch (type) {
    case 0: f = std::make_shared<GimbalFilter>(); break;
    case 1: f = std::make_shared<OrientNonLinearSlidingWindowFilter>(); break;
    case 2: f = std::make_shared<OrientNonLinearFilter>(); break;
    case 3: f = std::make_shared<OrientNonLinearSlidingWindowFilterPro>(); break;
    case 4: f = std::make_shared<OrientPathPlanSlidingWindowFilter>(); break;
    case 5: f = std::make_shared<OrientNonLinearNoBufferFilter>(); break;
    default: return nullptr;
  }
  // The default case has already returned, so f points to a filter here. The call is virtual, so
  // the concrete filter's own state is cleared as well as the base's.
  f->Reset();
  return f;
}

}  // namespace cvn
