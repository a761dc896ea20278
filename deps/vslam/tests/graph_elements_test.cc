/*
 * Checks pose and reprojection edges and their vertices against independently known results:
 * analytic Jacobians against central differences, projections of known directions, and text
 * written and read back. The Jacobian tests attach stack vertices to an edge by pointer and pass
 * the edge to one shared checker, which perturbs those vertices and restores them. Since edges
 * hold pointers, a new vertex estimate changes what an attached edge computes next. The last test
 * drives the stopping rule through a one-edge optimiser whose cost is set by hand.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>

#include "graph_optimizer/sparse_optimizer.h"
#include "vslam/optimize/internal/landmark_vertex.h"
#include "vslam/optimize/internal/se3/equirectangular_pose_opt_edge.h"
#include "vslam/optimize/internal/se3/equirectangular_reproj_edge.h"
#include "vslam/optimize/internal/se3/mono_rectilinear_pose_opt_edge.h"
#include "vslam/optimize/internal/se3/mono_rectilinear_reproj_edge.h"
#include "vslam/optimize/internal/se3/stereo_rectilinear_pose_opt_edge.h"
#include "vslam/optimize/internal/se3/stereo_rectilinear_reproj_edge.h"
#include "vslam/optimize/terminate_action.h"

namespace {

using namespace vslam::optimize::internal;
using namespace vslam::optimize::internal::se3;

// A tilted axis and a translation without zero components make it less likely that a wrong sign or
// a swapped column hides behind a zero entry. The axis is normalised because AngleAxisd needs a
// unit vector.
graphopt::SE3Quat test_pose() {
    return graphopt::SE3Quat(Eigen::Quaterniond(Eigen::AngleAxisd(0.3, Eigen::Vector3d(0.2, 1, -0.4).normalized())),
                             Eigen::Vector3d(0.1, -0.2, 0.5));
}

// Central differences of the error along every increment direction of every vertex.
void expect_analytic_jacobians(graphopt::Edge& edge, double tolerance) {
    edge.computeError();
    edge.linearizeOplus();
    const int d = edge.dimension();
    for (std::size_t v = 0; v < edge.vertices().size(); ++v) {
        graphopt::Vertex* vertex = edge.vertex(v);
        const int n = vertex->dimension();
        // This is a view of the edge's own storage, not a copy. It has to keep the values of the
        // linearizeOplus call above while the loop calls only computeError.
        const Eigen::Map<const Eigen::MatrixXd> analytic(edge.jacobianData(v), d, n);
        for (int k = 0; k < n; ++k) {
            std::vector<double> step(n, 0.0);
            const double h = 1e-6;
            step[k] = h;
            // push saves the estimate and pop restores it, so both steps start from the same point
            // and no column is measured from an estimate left over from the previous one.
            vertex->push();
            vertex->oplus(step.data());
            edge.computeError();
            // Copied into an owned vector, because the map reads the edge's error buffer and the
            // second computeError overwrites it.
            const Eigen::VectorXd plus = Eigen::Map<const Eigen::VectorXd>(edge.errorData(), d);
            vertex->pop();
            step[k] = -h;
            vertex->push();
            vertex->oplus(step.data());
            edge.computeError();
            const Eigen::VectorXd minus = Eigen::Map<const Eigen::VectorXd>(edge.errorData(), d);
            vertex->pop();
            const Eigen::VectorXd numeric = (plus - minus) / (2 * h);
            // The bound is relative for large columns and absolute near zero: at tolerance 1e-5 a
            // column of norm 999 may differ by 0.01, a zero column by 1e-5.
            EXPECT_LT((numeric - analytic.col(k)).norm(), tolerance * (1.0 + numeric.norm()))
                << "vertex " << v << " column " << k << "\n" << numeric.transpose() << "\n"
                << analytic.col(k).transpose();
        }
    }
}

TEST(PoseOptEdges, AnalyticJacobiansMatchNumericOnes) {
    shot_vertex pose;
    pose.setEstimate(test_pose());
    const Eigen::Vector3d pos_w(0.4, -0.3, 3.0);

    mono_perspective_pose_opt_edge mono;
    mono.fx_ = 500, mono.fy_ = 510, mono.cx_ = 320, mono.cy_ = 240, mono.pos_w_ = pos_w;
    mono.setMeasurement(Eigen::Vector2d(300, 200));
    mono.setVertex(0, &pose);
    expect_analytic_jacobians(mono, 1e-5);

    stereo_perspective_pose_opt_edge stereo;
    stereo.fx_ = 500, stereo.fy_ = 510, stereo.cx_ = 320, stereo.cy_ = 240, stereo.focal_x_baseline_ = 40;
    stereo.pos_w_ = pos_w;
    stereo.setMeasurement(Eigen::Vector3d(300, 200, 290));
    stereo.setVertex(0, &pose);
    expect_analytic_jacobians(stereo, 1e-5);

    // An equirectangular image covers directions all around the camera, so a point with negative
    // depth and one steeply off the horizon must have correct derivatives too.
    for (const Eigen::Vector3d& p : {pos_w, Eigen::Vector3d(-2.0, 1.0, -1.5), Eigen::Vector3d(1.0, -3.0, 0.2)}) {
        equirectangular_pose_opt_edge equi;
        equi.cols_ = 1920, equi.rows_ = 960, equi.pos_w_ = p;
        equi.setMeasurement(Eigen::Vector2d(1000, 400));
        equi.setVertex(0, &pose);
        expect_analytic_jacobians(equi, 1e-5);
    }
}

// An edge whose pose vertex was never set refuses to compute rather than read through nothing.
TEST(PoseOptEdges, WithoutTheirVertexRaiseOutOfRange) {
    mono_perspective_pose_opt_edge mono;
    stereo_perspective_pose_opt_edge stereo;
    equirectangular_pose_opt_edge equi;
    for (graphopt::Edge* edge : std::initializer_list<graphopt::Edge*>{&mono, &stereo, &equi}) {
        EXPECT_THROW(edge->computeError(), std::out_of_range);
        EXPECT_THROW(edge->linearizeOplus(), std::out_of_range);
    }
}

TEST(PoseOptEdges, EquirectangularProjectionOfKnownDirections) {
    shot_vertex pose;
    pose.setEstimate(graphopt::SE3Quat());
    equirectangular_pose_opt_edge edge;
    edge.cols_ = 1920, edge.rows_ = 960;
    edge.setVertex(0, &pose);
    // The error is measurement minus projection, so a zero measurement leaves the negated pixel:
    // (0, 0, 2) lands on the image centre, (960, 480).
    edge.setMeasurement(Eigen::Vector2d::Zero());
    edge.pos_w_ = Eigen::Vector3d(0, 0, 2);
    edge.computeError();
    EXPECT_TRUE(edge.error().isApprox(Eigen::Vector2d(-960, -480)));
    edge.pos_w_ = Eigen::Vector3d(3, 0, 0);
    edge.computeError();
    // +x lies a quarter turn from +z, so u is 1920 * (0.5 + 0.25) = 1440.
    EXPECT_NEAR(edge.error()(0), -1440, 1e-9);
    // Column omega2 of the u row is constant.
    edge.pos_w_ = Eigen::Vector3d(0.3, -0.2, 1.7);
    edge.linearizeOplus();
    Eigen::Map<const Eigen::Matrix<double, 2, 6>> j(edge.jacobianData(0));
    // Turning about y by some angle shifts the longitude by that same angle wherever the point is,
    // so u moves 1920 / (2 pi), about 305.6 pixels per radian. The sign is negative because the
    // projection is subtracted.
    EXPECT_NEAR(j(0, 1), -1920 / (2 * M_PI), 1e-9);
}

TEST(ReprojEdges, AnalyticJacobiansMatchNumericOnes) {
    shot_vertex pose;
    pose.setEstimate(test_pose());
    landmark_vertex point;
    point.setEstimate(Eigen::Vector3d(0.4, -0.3, 3.0));

    mono_perspective_reproj_edge mono;
    mono.fx_ = 500, mono.fy_ = 510, mono.cx_ = 320, mono.cy_ = 240;
    mono.setMeasurement(Eigen::Vector2d(300, 200));
    // The point goes in slot 0 and the pose in slot 1, so the checker walks three point columns
    // first and then six pose columns.
    mono.setVertex(0, &point);
    mono.setVertex(1, &pose);
    expect_analytic_jacobians(mono, 1e-5);
    EXPECT_TRUE(mono.depth_is_positive());

    stereo_perspective_reproj_edge stereo;
    stereo.fx_ = 500, stereo.fy_ = 510, stereo.cx_ = 320, stereo.cy_ = 240, stereo.focal_x_baseline_ = 40;
    stereo.setMeasurement(Eigen::Vector3d(300, 200, 290));
    stereo.setVertex(0, &point);
    stereo.setVertex(1, &pose);
    expect_analytic_jacobians(stereo, 1e-5);

    equirectangular_reproj_edge equi;
    equi.cols_ = 1920, equi.rows_ = 960;
    equi.setMeasurement(Eigen::Vector2d(1000, 400));
    equi.setVertex(0, &point);
    equi.setVertex(1, &pose);
    expect_analytic_jacobians(equi, 1e-5);
    point.setEstimate(Eigen::Vector3d(-1, 2, -4));  // behind the camera: still projects
    expect_analytic_jacobians(equi, 1e-5);

    point.setEstimate(Eigen::Vector3d(0, 0, -4));
    // mono is still attached to this point and pose, so it sees the new estimate: -4 turned by
    // test_pose and shifted by 0.5 along z gives a depth of about -3.3.
    EXPECT_FALSE(mono.depth_is_positive());
}

TEST(GraphElementText, VertexAndEdgeRoundTrip) {
    shot_vertex a;
    a.setEstimate(test_pose());
    std::stringstream ss;
    ASSERT_TRUE(a.write(ss));
    shot_vertex b;
    EXPECT_TRUE(b.read(ss));
    // Streams print six significant digits by default, hence a tolerance here instead of equality.
    EXPECT_TRUE(b.estimate().to_homogeneous_matrix().isApprox(a.estimate().to_homogeneous_matrix(), 1e-5));

    mono_perspective_pose_opt_edge edge;
    edge.setMeasurement(Eigen::Vector2d(1.5, 2.5));
    Eigen::Matrix2d info;
    info << 2, 0.5, 0.5, 3;
    edge.setInformation(info);
    std::stringstream es;
    ASSERT_TRUE(edge.write(es));
    // The information matrix is symmetric, so only its upper triangle is written, row by row: 2,
    // 0.5, 3. Reading has to mirror the 0.5 into the lower half for the comparison below to hold.
    EXPECT_EQ(es.str(), "1.5 2.5  2 0.5 3");
    mono_perspective_pose_opt_edge back;
    // The text ends right after the last number, so parsing it reaches end of file; read must
    // still report success then.
    EXPECT_TRUE(back.read(es));
    EXPECT_EQ(back.information(), info);

    landmark_vertex lv;
    lv.setEstimate(Eigen::Vector3d(1, 2, 3));
    std::stringstream ls;
    lv.write(ls);
    EXPECT_EQ(ls.str(), "1 2 3 ");
}

// A point at unit distance from its measurement: the chi-square is the information weight.
class weighted_prior_edge : public graphopt::BaseUnaryEdge<3, Eigen::Vector3d, landmark_vertex> {
public:
    void computeError() override { error_ = measurement_ - static_cast<const landmark_vertex*>(vertex(0))->estimate(); }
    bool read(std::istream&) override { return false; }
    bool write(std::ostream&) const override { return false; }
};

TEST(TerminateAction, StopsOnlyOnASmallNonNegativeGainOrAtTheIterationLimit) {
    graphopt::SparseOptimizer optimizer;
    auto* point = new landmark_vertex();
    point->setId(0);
    point->setEstimate(Eigen::Vector3d(1, 0, 0));
    optimizer.addVertex(point);
    auto* prior = new weighted_prior_edge();
    prior->setVertex(0, point);
    prior->setMeasurement(Eigen::Vector3d::Zero());
    optimizer.addEdge(prior);
    optimizer.initializeOptimization(0);
    bool stop_flag = false;
    // The action is never given this flag directly; it can reach it only through the optimiser
    // passed to each call.
    optimizer.setForceStopFlag(&stop_flag);

    vslam::optimize::terminate_action action;
    action.setGainThreshold(0.5);
    action.setMaxIterations(5);
    struct step {
        int iteration;
        double chi2;
        bool stopped;  // the caller's flag and the action's record afterwards
    };
    // The steps share one action, so their order matters. The gain is the drop in cost divided by
    // the new cost: 6 to 3 gives 3 / 3 = 1, 3 to 2 gives 1 / 2 = 0.5, which is not below the
    // threshold, and 2 to 1.5 gives 0.5 / 1.5 = 1/3, which is.
    const step steps[] = {
        {0, 4.0, false},   // records the cost
        {1, 6.0, false},   // the error grew: a negative gain never stops
        {2, 3.0, false},   // gain 1
        {3, 2.0, false},   // gain exactly the threshold
        {4, 1.5, true},    // gain 1/3
        {1, 0.1, true},    // a large gain leaves an earlier stop standing
        {-1, 0.1, false},  // a negative iteration clears it
        {5, 0.001, true},  // the iteration limit stops whatever the gain
    };
    for (const auto& s : steps) {
        // The squared error stays 1, so this sets the cost for the coming call. The test itself
        // never calls computeError, so the cost has to be evaluated from within the action's call.
        prior->setInformation(Eigen::Matrix3d::Identity() * s.chi2);
        action(optimizer, {s.iteration});
        EXPECT_EQ(stop_flag, s.stopped) << s.iteration << " " << s.chi2;
        EXPECT_EQ(action.stop_requested_, s.stopped) << s.iteration << " " << s.chi2;
    }
}

} // namespace
