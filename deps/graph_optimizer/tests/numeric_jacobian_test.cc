/*
 * Checks the numeric differentiation of the edge base against derivatives worked out by hand, on a
 * small nonlinear edge between two 3D points. It also checks that linearising leaves the edge's
 * error and the vertex estimate untouched.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "graph_optimizer/base_edge.h"
#include "graph_optimizer/base_vertex.h"

namespace {

class point_vertex : public graphopt::BaseVertex<3, Eigen::Vector3d> {
public:
    bool read(std::istream&) override { return false; }
    bool write(std::ostream&) const override { return false; }

protected:
    void oplusImpl(const double* update) override { estimate_ += Eigen::Map<const Eigen::Vector3d>(update); }
    void setToOriginImpl() override { estimate_.setZero(); }
};

// e = (sin(x0) y1, x1 x2 - y0): differentiated numerically by the edge base.
class product_edge : public graphopt::BaseBinaryEdge<2, Eigen::Vector2d, point_vertex, point_vertex> {
public:
    void computeError() override {
        const Eigen::Vector3d& x = static_cast<const point_vertex*>(vertex(0))->estimate();
        const Eigen::Vector3d& y = static_cast<const point_vertex*>(vertex(1))->estimate();
        error_ << std::sin(x(0)) * y(1), x(1) * x(2) - y(0);
    }
    bool read(std::istream&) override { return false; }
    bool write(std::ostream&) const override { return false; }
};

TEST(NumericJacobian, MatchesTheAnalyticDerivativesAndKeepsTheError) {
    point_vertex x, y;
    x.setEstimate({0.4, -1.2, 2.5});
    y.setEstimate({0.7, 1.9, -0.3});
    y.setFixed(false);
    product_edge edge;
    edge.setVertex(0, &x);
    edge.setVertex(1, &y);
    edge.computeError();
    const Eigen::Vector2d error = edge.error();
    edge.linearizeOplus();

    Eigen::Matrix<double, 2, 3> jx, jy;
    // Filled row by row: the first row is cos(x0) y1, 0, 0 and the second 0, x2, x1.
    jx << std::cos(0.4) * 1.9, 0.0, 0.0, 0.0, 2.5, -1.2;
    // By y, the first row holds sin(x0) in its middle column and the second -1 in its first.
    jy << 0.0, std::sin(0.4), 0.0, -1.0, 0.0, 0.0;
    // The map reads the block column by column, Eigen's default order, although the values above
    // were entered by rows.
    const Eigen::Map<const Eigen::Matrix<double, 2, 3>> nx(edge.jacobianData(0));
    const Eigen::Map<const Eigen::Matrix<double, 2, 3>> ny(edge.jacobianData(1));
    EXPECT_LT((nx - jx).norm(), 1e-5);
    EXPECT_LT((ny - jy).norm(), 1e-5);
    // Exact equality is meant: an error recomputed at a shifted estimate, or an estimate restored
    // with rounding, would fail here.
    EXPECT_TRUE(edge.error() == error);
    EXPECT_TRUE(x.estimate() == Eigen::Vector3d(0.4, -1.2, 2.5));

    // A fixed vertex gets a zero block.
    y.setFixed(true);
    edge.linearizeOplus();
    const Eigen::Map<const Eigen::Matrix<double, 2, 3>> fixed_block(edge.jacobianData(1));
    EXPECT_EQ(fixed_block.norm(), 0.0);
}

} // namespace
