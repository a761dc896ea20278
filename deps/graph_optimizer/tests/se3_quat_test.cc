/*
 * Tests the rigid transform type, the bitwise comparison of poses and similarities, and the Huber
 * kernel. Results are checked against identities, a first-order prediction or values worked out by
 * hand.
 */
#include <gtest/gtest.h>

#include "graph_optimizer/robust_kernel.h"
#include "graph_optimizer/se3_quat.h"
#include "graph_optimizer/sim3.h"

#include <cmath>

namespace {

using graphopt::SE3Quat;
using graphopt::Vector6d;

TEST(SE3Quat, ExpLogRoundTrip) {
    // Covers no rotation, a tiny angle, where dividing by the angle is delicate, and larger ones.
    // All stay below pi, beyond which a shorter rotation gives the same pose and the round trip
    // would not be unique.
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
    // Matrices are compared because a quaternion and its negative stand for the same rotation.
    EXPECT_TRUE(c.to_homogeneous_matrix().isApprox(a.to_homogeneous_matrix()));
}

TEST(SE3Quat, SmallIncrementActsOnTheLeft) {
    const SE3Quat pose(Eigen::Quaterniond(Eigen::AngleAxisd(0.4, Eigen::Vector3d::UnitZ())), Eigen::Vector3d(1, 0, 2));
    const Eigen::Vector3d pw(0.5, 0.5, 3.0);
    const Eigen::Vector3d p = pose.map(pw);
    Vector6d xi;
    // The first three values are the rotation, the last three the translation.
    xi << 1e-6, -2e-6, 3e-6, 1e-6, 1e-6, -1e-6;
    const Eigen::Vector3d moved = (SE3Quat::exp(xi) * pose).map(pw);
    // First-order motion of a point under a left increment. The terms left out are quadratic in
    // xi, some 1e-11 here, so the bound of 1e-10 still tells a wrong side or order apart.
    const Eigen::Vector3d predicted = p + xi.head<3>().cross(p) + xi.tail<3>();
    EXPECT_LT((moved - predicted).norm(), 1e-10);
}

// The optimiser keeps a trial's errors only when its estimates kept every bit: a changed last
// bit or a zero's sign counts as a change.
TEST(SameBits, AnyChangedValueCounts) {
    const Eigen::Quaterniond q(Eigen::AngleAxisd(0.3, Eigen::Vector3d(1, 2, 3).normalized()));
    // The first entry is zero so that its sign can be flipped below; 0.0 == -0.0 holds, and an
    // ordinary comparison would miss that change.
    const Eigen::Vector3d t(0.0, 1.5, -2.0);
    const graphopt::SE3Quat a(q, t);
    EXPECT_TRUE(graphopt::same_bits(a, graphopt::SE3Quat(q, t)));
    Eigen::Vector3d t_ulp = t;
    t_ulp(1) = std::nextafter(t(1), 2.0);
    Eigen::Vector3d t_negative_zero = t;
    t_negative_zero(0) = -0.0;
    for (const auto& b : {graphopt::SE3Quat(q, t_ulp), graphopt::SE3Quat(q, t_negative_zero),
                          graphopt::SE3Quat(q.conjugate(), t)}) {
        EXPECT_FALSE(graphopt::same_bits(a, b));
    }

    const graphopt::Sim3 s(q, t, 1.25);
    EXPECT_TRUE(graphopt::same_bits(s, graphopt::Sim3(q, t, 1.25)));
    EXPECT_FALSE(graphopt::same_bits(s, graphopt::Sim3(q, t, std::nextafter(1.25, 2.0))));
    EXPECT_FALSE(graphopt::same_bits(s, graphopt::Sim3(q, t_ulp, 1.25)));
}

TEST(RobustKernelHuber, QuadraticThenLinear) {
    graphopt::RobustKernelHuber huber;
    huber.setDelta(2.0);
    // The argument is the squared error. 3 is below delta squared, 4, so the cost stays 3 with
    // slope 1 and no curvature.
    EXPECT_EQ(huber.robustify(3.0), Eigen::Vector3d(3.0, 1.0, 0.0));
    const Eigen::Vector3d far = huber.robustify(16.0);
    // A squared error of 16 means an error of 4: the cost is 2 * 4 * 2 - 4 = 12 and the slope
    // delta / error = 2 / 4.
    EXPECT_DOUBLE_EQ(far(0), 2.0 * 4.0 * 2.0 - 4.0);
    EXPECT_DOUBLE_EQ(far(1), 0.5);
}

} // namespace
