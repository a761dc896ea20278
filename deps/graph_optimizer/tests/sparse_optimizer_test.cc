/*
 * Tests the optimiser on linear problems whose exact optimum is also computed by a dense solver.
 * The problem fixture builds the graph and the matching dense rows from the same random numbers,
 * then compares the costs of both solutions. Further tests cover levels, the stop flag, a system
 * that cannot be factorised, refused insertions and the terminate action. Vertices and edges are
 * created with new and handed to the optimiser, which owns them from then on, even when it refuses
 * them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <random>

#include <Eigen/Cholesky>

#include "graph_optimizer/base_edge.h"
#include "graph_optimizer/base_vertex.h"
#include "graph_optimizer/optimization_algorithm_levenberg.h"
#include "graph_optimizer/sparse_optimizer.h"
#include "graph_optimizer/sparse_optimizer_terminate_action.h"

namespace {

template <int D>
class vector_vertex : public graphopt::BaseVertex<D, Eigen::Matrix<double, D, 1>> {
public:
    bool read(std::istream&) override { return false; }
    bool write(std::ostream&) const override { return false; }

protected:
    void oplusImpl(const double* update) override {
        this->estimate_ += Eigen::Map<const Eigen::Matrix<double, D, 1>>(update);
    }
    void setToOriginImpl() override { this->estimate_.setZero(); }
};

using x_vertex = vector_vertex<2>;  // reduced-system block
using y_vertex = vector_vertex<3>;  // eliminated block

// e = m - (A x + B y): linear, so one Gauss-Newton step reaches the least-squares optimum. The
// edge names its vertices x then y, or y then x.
template <int X, int Y, bool y_first>
class linear_edge
    : public graphopt::BaseBinaryEdge<2, Eigen::Vector2d, vector_vertex<y_first ? Y : X>, vector_vertex<y_first ? X : Y>> {
public:
    Eigen::Matrix<double, 2, X> a;
    Eigen::Matrix<double, 2, Y> b;
    void computeError() override {
        // The slot of each vertex depends on y_first, and the casts must follow it: a static_cast
        // to the wrong block size would not be caught at run time.
        const auto* x = static_cast<const vector_vertex<X>*>(this->vertex(y_first ? 1 : 0));
        const auto* y = static_cast<const vector_vertex<Y>*>(this->vertex(y_first ? 0 : 1));
        this->error_ = this->measurement_ - (a * x->estimate() + b * y->estimate());
    }
    void linearizeOplus() override {
        if constexpr (y_first) {
            // Xi belongs to slot 0 and Xj to slot 1, so the two blocks swap with the vertex order.
            // The minus sign comes from the error being measurement minus prediction.
            this->jacobianOplusXi_ = -b;
            this->jacobianOplusXj_ = -a;
        } else {
            this->jacobianOplusXi_ = -a;
            this->jacobianOplusXj_ = -b;
        }
    }
    bool analyticJacobian() const override { return true; }
    bool read(std::istream&) override { return false; }
    bool write(std::ostream&) const override { return false; }
};

// A prior on a single x vertex.
class prior_edge : public graphopt::BaseUnaryEdge<2, Eigen::Vector2d, x_vertex> {
public:
    void computeError() override { error_ = measurement_ - static_cast<const x_vertex*>(vertex(0))->estimate(); }
    void linearizeOplus() override { jacobianOplusXi_ = -Eigen::Matrix2d::Identity(); }
    bool read(std::istream&) override { return false; }
    bool write(std::ostream&) const override { return false; }
};

// Every x vertex observed with every eliminated y vertex, and the same problem as one dense
// least-squares system.
template <int X = 2, int Y = 3, bool y_first = false>
struct basic_linear_problem {
    using edge_type = linear_edge<X, Y, y_first>;
    // Owns what the pointers below refer to; they stay valid as long as this object lives.
    graphopt::SparseOptimizer optimizer;
    std::vector<vector_vertex<X>*> xs;
    std::vector<vector_vertex<Y>*> ys;
    std::vector<edge_type*> edges;
    Eigen::MatrixXd dense_j;
    Eigen::VectorXd dense_m;

    basic_linear_problem(int num_x, int num_y, bool fix_first) {
        optimizer.setAlgorithm(std::make_unique<graphopt::OptimizationAlgorithmLevenberg>());
        // A fixed seed gives the same problem in every run.
        std::mt19937 rng(7);
        std::normal_distribution<double> n(0.0, 1.0);
        int id = 0;
        for (int i = 0; i < num_x; ++i) {
            auto* v = new vector_vertex<X>();
            v->setId(id++);
            v->setEstimate(Eigen::Matrix<double, X, 1>::Zero());
            // A fixed vertex stays at zero, so its term a * x vanishes and the dense system can
            // leave out its columns.
            v->setFixed(fix_first && i == 0);
            optimizer.addVertex(v);
            xs.push_back(v);
        }
        for (int k = 0; k < num_y; ++k) {
            auto* v = new vector_vertex<Y>();
            v->setId(id++);
            v->setEstimate(Eigen::Matrix<double, Y, 1>::Zero());
            // Marks the block for elimination, which leaves a reduced system in the x vertices.
            v->setMarginalized(true);
            optimizer.addVertex(v);
            ys.push_back(v);
        }
        const int free_x = fix_first ? num_x - 1 : num_x;
        // With 4 x vertices of size 2, the first fixed, and 6 y vertices of size 3, this is 2 * 3
        // + 3 * 6 = 24 columns, against 4 * 6 * 2 = 48 rows.
        const int cols = X * free_x + Y * num_y;
        std::vector<Eigen::RowVectorXd> rows;
        std::vector<double> ms;
        for (int k = 0; k < num_y; ++k) {
            for (int i = 0; i < num_x; ++i) {
                auto* e = new edge_type();
                e->a = Eigen::Matrix<double, 2, X>::NullaryExpr([&] { return n(rng); });
                e->b = Eigen::Matrix<double, 2, Y>::NullaryExpr([&] { return n(rng); });
                e->setMeasurement(Eigen::Vector2d(n(rng), n(rng)));
                // The weight differs between x vertices, so a solver that ignored the information
                // matrix would miss the optimum.
                e->setInformation(Eigen::Matrix2d::Identity() * (1.0 + i));
                e->setVertex(y_first ? 1 : 0, xs[i]);
                e->setVertex(y_first ? 0 : 1, ys[k]);
                optimizer.addEdge(e);
                edges.push_back(e);
                // Scaling a row by the root of its weight turns the weighted cost into a plain sum
                // of squares: a weight of 4 doubles the row, and its square counts four times.
                const double w = std::sqrt(1.0 + i);
                for (int r = 0; r < 2; ++r) {
                    Eigen::RowVectorXd row = Eigen::RowVectorXd::Zero(cols);
                    // Column block of this x vertex; -1 for the fixed one, which gets no columns.
                    const int xi = fix_first ? i - 1 : i;
                    if (xi >= 0) {
                        row.segment(X * xi, X) = w * e->a.row(r);
                    }
                    // The y blocks follow all free x blocks: in the example of 24 columns, k = 2
                    // starts at column 6 + 6 = 12.
                    row.segment(X * free_x + Y * k, Y) = w * e->b.row(r);
                    rows.push_back(row);
                    ms.push_back(w * e->measurement()(r));
                }
            }
        }
        dense_j.resize(static_cast<int>(rows.size()), cols);
        dense_m.resize(static_cast<int>(rows.size()));
        for (std::size_t r = 0; r < rows.size(); ++r) {
            dense_j.row(static_cast<int>(r)) = rows[r];
            dense_m(static_cast<int>(r)) = ms[r];
        }
    }

    double optimum_cost() const {
        // Solves the normal equations; the squared residual that remains is the lowest cost
        // possible.
        const Eigen::VectorXd sol = (dense_j.transpose() * dense_j).ldlt().solve(dense_j.transpose() * dense_m);
        return (dense_m - dense_j * sol).squaredNorm();
    }

    // The optimiser reaches the dense optimum, keeps the fixed vertex, and leaves every edge's
    // error that of the estimates it returns.
    void expect_optimum(bool fix_first) {
        ASSERT_TRUE(optimizer.initializeOptimization());
        EXPECT_GT(optimizer.optimize(10), 0);
        const double optimum = optimum_cost();
        // The costs are compared, not the estimates; the tolerance is relative for large costs and
        // absolute near zero.
        EXPECT_NEAR(optimizer.activeChi2(), optimum, 1e-6 * (1.0 + optimum)) << fix_first;
        double recomputed = 0.0;
        for (auto* e : edges) {
            const double kept = e->chi2();
            e->computeError();
            // Exact equality holds only if the stored error came from the very estimates that were
            // kept. An error left over from a rejected trial step would show up here.
            EXPECT_EQ(e->chi2(), kept);
            recomputed += e->chi2();
        }
        // The edges have no robust kernel set here, so the robust cost must equal the plain sum.
        EXPECT_NEAR(optimizer.activeRobustChi2(), recomputed, 1e-9 * (1.0 + recomputed));
        if (fix_first) {
            EXPECT_EQ(xs[0]->estimate(), (Eigen::Matrix<double, X, 1>::Zero()));
        }
    }
};
using linear_problem = basic_linear_problem<>;

TEST(SparseOptimizer, SchurSolveReachesTheLeastSquaresOptimum) {
    for (const bool fix_first : {false, true}) {
        linear_problem(4, 6, fix_first).expect_optimum(fix_first);
        // Pose-sized and landmark-sized blocks with the landmark first, as the reprojection edges
        // name them; the larger graphs are linearised on the worker threads.
        basic_linear_problem<6, 3, true>(4, 6, fix_first).expect_optimum(fix_first);
        // 3 * 180 = 540 edges, against 24 in the small problems.
        basic_linear_problem<6, 3, true>(3, 180, fix_first).expect_optimum(fix_first);
        basic_linear_problem<2, 3, false>(3, 180, fix_first).expect_optimum(fix_first);
    }
}

TEST(SparseOptimizer, OnlyEdgesOfTheLevelTakePart) {
    linear_problem p(3, 4, true);
    for (std::size_t i = 0; i < p.edges.size(); ++i) {
        p.edges[i]->setLevel(1);
    }
    ASSERT_TRUE(p.optimizer.initializeOptimization(0));
    // All edges have moved to level 1, so level 0 selects nothing, which still counts as success.
    EXPECT_TRUE(p.optimizer.activeEdges().empty());
    ASSERT_TRUE(p.optimizer.initializeOptimization(1));
    EXPECT_EQ(p.optimizer.activeEdges().size(), p.edges.size());
}

TEST(SparseOptimizer, ForceStopFlagPreventsIterations) {
    linear_problem p(3, 3, false);
    bool stop = true;
    p.optimizer.setForceStopFlag(&stop);
    p.optimizer.initializeOptimization();
    // The flag is read before the first iteration, so not even one step is taken.
    EXPECT_EQ(p.optimizer.optimize(10), 0);
    EXPECT_EQ(p.xs[1]->estimate(), Eigen::Vector2d::Zero());
}

TEST(SparseOptimizer, FailedFactorisationIsReportedAndWritesNothing) {
    // Counts the entries of the working directory, so that any file written during the failed run
    // shows up as a difference.
    const auto before = std::distance(std::filesystem::directory_iterator(std::filesystem::current_path()),
                                      std::filesystem::directory_iterator());
    graphopt::SparseOptimizer optimizer;
    optimizer.setAlgorithm(std::make_unique<graphopt::OptimizationAlgorithmLevenberg>());
    auto* v = new x_vertex();
    v->setId(0);
    v->setEstimate(Eigen::Vector2d(1, 1));
    optimizer.addVertex(v);
    auto* e = new prior_edge();
    e->setVertex(0, v);
    e->setMeasurement(Eigen::Vector2d(0, 0));
    // NaN weights spread into the linear system, which then cannot be factorised.
    e->setInformation(Eigen::Matrix2d::Identity() * std::numeric_limits<double>::quiet_NaN());
    optimizer.addEdge(e);
    optimizer.initializeOptimization();
    EXPECT_EQ(optimizer.optimize(5), -1);
    // The estimate must be the starting one, with no trace of a step.
    EXPECT_EQ(v->estimate(), Eigen::Vector2d(1, 1));
    const auto after = std::distance(std::filesystem::directory_iterator(std::filesystem::current_path()),
                                     std::filesystem::directory_iterator());
    EXPECT_EQ(before, after);
    EXPECT_FALSE(std::filesystem::exists("debug.txt"));
}

TEST(SparseOptimizer, EdgesWithUnknownVerticesAreRefused) {
    graphopt::SparseOptimizer optimizer;
    auto* v = new x_vertex();
    v->setId(3);
    EXPECT_TRUE(optimizer.addVertex(v));
    auto* dup = new x_vertex();
    dup->setId(3);
    // The refused duplicate has been deleted by this call and must not be used or freed
    // afterwards.
    EXPECT_FALSE(optimizer.addVertex(dup));
    auto* e = new prior_edge();
    EXPECT_FALSE(optimizer.addEdge(e));  // empty vertex slot
}

TEST(TerminateAction, StopsOnceTheGainIsSmall) {
    linear_problem p(3, 5, true);
    graphopt::SparseOptimizerTerminateAction action;
    action.setGainThreshold(1e-3);
    // The optimiser only borrows the action, which must outlive both runs below.
    p.optimizer.addPostIterationAction(&action);
    p.optimizer.initializeOptimization();
    // A linear problem converges in one step; the second iteration gains nothing and stops the run.
    const int done = p.optimizer.optimize(50);
    EXPECT_GE(done, 1);
    // Fewer than 50 iterations shows that the run ended before using up its limit.
    EXPECT_LT(done, 50);
    // Without an outside flag the stop request lasts for that run only.
    EXPECT_GE(p.optimizer.optimize(1), 0);
}

} // namespace
