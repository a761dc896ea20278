/*
 * Checks the factory's mapping from type number to filter class: 0 to 4 each yield a filter of one
 * expected class, and the sampled numbers outside that range yield null.
 */
#include "view_filters/footage/create_footage_filter.h"

#include <gtest/gtest.h>

#include <functional>

#include "view_filters/footage/adaptive_viewport_filter.h"
#include "view_filters/footage/footage_filter_auto_fov.h"
#include "view_filters/footage/footage_rotation3d_filter_fir.h"
#include "view_filters/footage/footage_viewport_filter_fir.h"
#include "view_filters/footage/spline_smooth_filter.h"

namespace cvn {
namespace {

template <typename T>
bool Is(const FilterInterfPtr& f) {
  // A null pointer gives false; a class derived from T also passes, so a match doesn't prove the
  // exact class.
  return dynamic_cast<T*>(f.get()) != nullptr;
}

TEST(CreateFootageFilterTest, MakesTheClassOfEachType) {
  struct Case {
    int type;
    std::function<bool(const FilterInterfPtr&)> check;
  };
  const Case cases[] = {
      {0, Is<FootageViewportFilter_FIR>},
      {1, Is<FootageRotation3dFilter_FIR>},
      {2, Is<AdaptiveViewPortFilter>},
      {3, Is<SplineSmoothFilter>},
      {4, Is<FootageFilterAutoFov>},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const FilterInterfPtr f = CreateFootageFilter(c.type);
    // Ends the test on null, because the checks below dereference f.
    ASSERT_TRUE(f);
    EXPECT_TRUE(c.check(f));
    EXPECT_TRUE(f->boundary_);
    EXPECT_FALSE(f->gyroStabilizer_);
    // A factory that kept its own reference to the filter would raise this count above 1.
    EXPECT_EQ(f.use_count(), 1);
  }
  // The viewport and adaptive filters are not rotation filters.
  EXPECT_FALSE(Is<FootageRotation3dFilter_FIR>(CreateFootageFilter(0)));
  EXPECT_FALSE(Is<FootageRotation3dFilter_FIR>(CreateFootageFilter(2)));
}

TEST(CreateFootageFilterTest, OtherTypesMakeNothing) {
  // -1 and 5 sit just outside the valid range.
  for (int type : {-1, 5, 10, 11, 1000}) {
    SCOPED_TRACE(type);
    EXPECT_FALSE(CreateFootageFilter(type));
  }
}

}  // namespace
}  // namespace cvn
