/*
 * Pins down what the orientation filters share: which type number the factory maps to which class,
 * the status codes of queries, the bounded output queues, the angle limit that tightens with the
 * third argument of Feed, and the clearing of queues on a lens change. Apart from the factory
 * test, the cases run on the no-buffer filter, which accepts samples without a lens.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "orient_filters/create_orient_filter.h"
#include "orient_filters/gimbal_filter.h"
#include "orient_filters/orient_non_linear_filter.h"
#include "orient_filters/orient_non_linear_no_buffer_filter.h"
#include "orient_filters/orient_non_linear_sliding_window_filter.h"
#include "orient_filters/orient_non_linear_sliding_window_filter_pro.h"
#include "orient_filters/orient_path_plan_sliding_window_filter.h"

namespace cvn {
namespace {

constexpr double kDeg = M_PI / 180;

Eigen::Quaterniond Yaw(double a) { return Eigen::Quaterniond(Eigen::AngleAxisd(a, Eigen::Vector3d::UnitZ())); }

TEST(OrientFilterBaseTest, Factory) {
  EXPECT_TRUE(dynamic_cast<GimbalFilter*>(CreateOrientFilter(0).get()));
  EXPECT_TRUE(dynamic_cast<OrientNonLinearSlidingWindowFilterPro*>(CreateOrientFilter(3).get()));
  EXPECT_TRUE(dynamic_cast<OrientPathPlanSlidingWindowFilter*>(CreateOrientFilter(4).get()));
  EXPECT_TRUE(dynamic_cast<OrientNonLinearSlidingWindowFilter*>(CreateOrientFilter(1).get()));
  const auto two = CreateOrientFilter(2);
  ASSERT_TRUE(two);
  EXPECT_FALSE(dynamic_cast<OrientNonLinearNoBufferFilter*>(two.get()));
  EXPECT_NEAR(two->limitCos_, std::cos(2 * kDeg), 1e-15);
  const auto five = CreateOrientFilter(5);
  EXPECT_TRUE(dynamic_cast<OrientNonLinearNoBufferFilter*>(five.get()));
  EXPECT_FALSE(dynamic_cast<OrientNonLinearFilter*>(five.get()));
  EXPECT_NEAR(five->limitCos_, std::cos(2 * kDeg), 1e-15);
  EXPECT_EQ(CreateOrientFilter(1)->limitCos_, std::cos(25 * kDeg));
  for (int type : {6, -1}) EXPECT_FALSE(CreateOrientFilter(type)) << type;
}

TEST(OrientFilterBaseTest, QueryStatuses) {
  OrientNonLinearNoBufferFilter f;
  const Eigen::Quaterniond view = f.boundary_->GetViewBase();
  Eigen::Quaterniond out;
  // Status 2 means fewer than two samples: with none the answer is the view base alone, with one
  // it is that sample whatever time is asked for.
  EXPECT_EQ(f.GetOrient(0, out), 2);
  EXPECT_TRUE(out.isApprox(view));
  f.Feed(Yaw(0.2), 1.0, -1);
  EXPECT_EQ(f.GetOrient(5, out), 2);
  EXPECT_TRUE(out.isApprox(Yaw(-0.2) * view));  // the conjugate, times the view
  f.Feed(Yaw(0.2), 2.0, -1);
  EXPECT_EQ(f.GetOrient(2.0, out), 0);
  // Past the newest sample the last orientation is held under status 3; a time before the oldest
  // one gives status 5.
  EXPECT_EQ(f.GetOrient(2.001, out), 3);
  EXPECT_TRUE(out.isApprox(Yaw(-0.2) * view));
  EXPECT_EQ(f.GetOrient(0.5, out), 5);
  EXPECT_EQ(f.GetFedOrientation(1.5, out), 0);
  EXPECT_TRUE(out.isApprox(Yaw(0.2)));

  // The output queues keep at most their capacity.
  f.outputCapacity_ = 3;
  for (int i = 0; i < 10; ++i) f.Feed(Yaw(0.2), 3.0 + i, -1);
  // The feeds run from time 3 to 12, so a capacity of 3 leaves 10, 11 and 12.
  EXPECT_EQ(f.outputTimes_.size(), 3u);
  EXPECT_EQ(f.outputTimes_.front(), 10.0);
  f.Reset();
  EXPECT_TRUE(f.outputOrients_.empty());
}

TEST(OrientFilterBaseTest, ExposureTightensTheLimit) {
  struct Case {
    double control, cosine;
  };
  const Case cases[] = {{11.9, std::cos(25 * kDeg)},
                        {12, std::cos(5 * kDeg)},
                        {30, std::cos(0.5 * kDeg)},
                        {40, std::cos(0.25 * kDeg)}};
  for (const Case& c : cases) {
    OrientNonLinearNoBufferFilter f;
    f.SetMaxAngle(25);
    f.Feed(Yaw(0), 0, c.control);
    // One feed moves the limit a tenth of the way, in cosines, toward the target: for control 12,
    // 0.9 · 0.9063 + 0.1 · 0.9962 = 0.9153, a limit of about 23.8°. At 11.9 the target is still
    // the 25° just set, so nothing changes.
    EXPECT_NEAR(f.limitCos_, 0.9 * std::cos(25 * kDeg) + 0.1 * c.cosine, 1e-15) << c.control;
  }
}

TEST(OrientFilterBaseTest, NewLensEmptiesTheQueues) {
  OrientNonLinearNoBufferFilter f;
  f.Feed(Yaw(0.1), 0, -1);
  // Even a lens string that is refused empties the queues.
  EXPECT_FALSE(f.SetLensOffset("not a lens", true));
  EXPECT_TRUE(f.outputOrients_.empty());
}

}  // namespace
}  // namespace cvn
