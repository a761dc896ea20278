#include <gtest/gtest.h>

#include <stdexcept>

#include "map_fixture.h"
#include "vslam/data/graph_node.h"
#include "vslam/module/loop_bundle_adjuster.h"

namespace vslam {
namespace {

// An adjustment that ends in an error is over: while it still says it is running, the SLAM pass
// waits for it without end before it writes the trajectory.
TEST(LoopBundleAdjuster, AnAdjustmentThatRaisesNoLongerRuns) {
    test::map_fixture f;
    // A keypoint on a pyramid level the ORB settings do not have: the adjustment's weight
    // lookup for its observation fails.
    auto keyfrm = data::keyframe::create_from_stored(0, 0.0, Eigen::Matrix4d::Identity(), &f.camera, &f.orb,
                                                     f.keypoints({cv::Point2f(320, 240)}, 99), {}, {});
    keyfrm->graph_->set_spanning_root(keyfrm);
    f.map_db.add_keyframe(keyfrm);
    auto lm = f.landmark(0, Eigen::Vector3d(0.0, 0.0, 2.0), keyfrm);
    lm->connect_to_keyframe(keyfrm, 0);

    module::loop_bundle_adjuster adjuster(&f.map_db, 10);
    EXPECT_THROW(adjuster.optimize(keyfrm), std::out_of_range);
    EXPECT_FALSE(adjuster.is_running());
}

} // namespace
} // namespace vslam
