#include <gtest/gtest.h>

#include "graph_optimizer/robust_kernel.h"
#include "graph_optimizer/se3_quat.h"

namespace {

using graphopt::SE3Quat;
using graphopt::Vector6d;

TEST(SE3Quat, ExpLogRoundTrip) {
    for (const double angle : {0.0, 1e-7, 0.3, 2.5}) {
        Vector6d xi;
        xi << Eigen::Vector3d(1, -2, 0.5).normalized() * angle, 0.4, -0.2, 1.5;
        const Vector6d back = SE3Quat::exp(xi).log();
        EXPECT_TRUE(back.isApprox(xi, 1e-9) || (angle == 0.0 && (back - xi).norm() < 1e-12)) << angle;
    }
}

TEST(SE3Quat, MapComposeInverse) {
    const SE3Quat a(Eigen::Quaterniond(Eigen::AngleAxisd(0.5, Eigen::Vector3d::UnitY())), Eigen::Vector3d(1, 2, 3));
    const SE3Quat b(Eigen::Quaterniond(Eigen::AngleAxisd(-1.1, Eigen::Vector3d::UnitX())), Eigen::Vector3d(0, 1, 0));
    const Eigen::Vector3d p(0.3, -0.7, 2.0);
    EXPECT_TRUE((a * b).map(p).isApprox(a.map(b.map(p))));
    EXPECT_TRUE(a.inverse().map(a.map(p)).isApprox(p));
    SE3Quat c;
    c.fromVector(a.toVector());
    EXPECT_TRUE(c.to_homogeneous_matrix().isApprox(a.to_homogeneous_matrix()));
}

TEST(SE3Quat, SmallIncrementActsOnTheLeft) {
    const SE3Quat pose(Eigen::Quaterniond(Eigen::AngleAxisd(0.4, Eigen::Vector3d::UnitZ())), Eigen::Vector3d(1, 0, 2));
    const Eigen::Vector3d pw(0.5, 0.5, 3.0);
    const Eigen::Vector3d p = pose.map(pw);
    Vector6d xi;
    xi << 1e-6, -2e-6, 3e-6, 1e-6, 1e-6, -1e-6;
    const Eigen::Vector3d moved = (SE3Quat::exp(xi) * pose).map(pw);
    const Eigen::Vector3d predicted = p + xi.head<3>().cross(p) + xi.tail<3>();
    EXPECT_LT((moved - predicted).norm(), 1e-10);
}

TEST(RobustKernelHuber, QuadraticThenLinear) {
    graphopt::RobustKernelHuber huber;
    huber.setDelta(2.0);
    EXPECT_EQ(huber.robustify(3.0), Eigen::Vector3d(3.0, 1.0, 0.0));
    const Eigen::Vector3d far = huber.robustify(16.0);
    EXPECT_DOUBLE_EQ(far(0), 2.0 * 4.0 * 2.0 - 4.0);
    EXPECT_DOUBLE_EQ(far(1), 0.5);
}

} // namespace
