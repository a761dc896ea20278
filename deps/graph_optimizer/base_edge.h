/*
 * Keeps an edge's error, measurement and information at compile-time sizes and derives Jacobians
 * numerically for edges that bring none. A concrete edge supplies computeError, which must leave
 * its result in error_; linearizeOplus then fills the Jacobian matrices, and the pointer accessors
 * hand the raw values to code that knows only the Edge interface. The numeric path moves the
 * estimates of the edge's vertices for a while, so it must not run while other threads use those
 * vertices.
 */
#pragma once

#include <array>
#include <istream>
#include <ostream>

#include "graph_optimizer/graph_element.h"

namespace graphopt {

// Fixed-size error, measurement and information shared by unary and binary edges.
template <int D, typename E>
class BaseEdge : public Edge {
public:
    EIGEN_MAKE_ALIGNED_OPERATOR_NEW

    static constexpr int Dimension = D;
    using Measurement = E;
    using ErrorVector = Eigen::Matrix<double, D, 1>;
    using InformationType = Eigen::Matrix<double, D, D>;

    // With the identity as information, chi2 is the plain squared error length until
    // setInformation is called.
    explicit BaseEdge(std::size_t num_vertices) : Edge(num_vertices) {
        error_.setZero();
        information_.setIdentity();
    }

    int dimension() const override { return D; }
    // The squared error weighted by the information: an error of (1, 2) under diag(1, 3) gives 1 +
    // 12 = 13.
    double chi2() const override { return error_.dot(information_ * error_); }
    const double* errorData() const override { return error_.data(); }
    const double* informationData() const override { return information_.data(); }

    const E& measurement() const { return measurement_; }
    void setMeasurement(const E& m) { measurement_ = m; }
    const InformationType& information() const { return information_; }
    void setInformation(const InformationType& information) { information_ = information; }
    const ErrorVector& error() const { return error_; }

protected:
    // Central differences of computeError over each free vertex's increment; the error of the
    // current estimates is restored afterwards.
    template <typename Jacobian>
    void differentiate(std::size_t i, Jacobian& jacobian) {
        Vertex* v = this->vertex(i);
        // A fixed vertex is never moved, so its derivative is zero and its estimate stays
        // untouched.
        if (v->fixed()) {
            jacobian.setZero();
            return;
        }
        constexpr double delta = 1e-9;
        constexpr double scalar = 1.0 / (2.0 * delta);
        const ErrorVector error_backup = error_;
        // One increment component per Jacobian column, so a vertex may have at most 16 dimensions
        // here.
        std::array<double, 16> add{};
        for (int d = 0; d < jacobian.cols(); ++d) {
            add[d] = delta;
            // Saving and restoring the estimate brings back its exact bits, which applying the
            // opposite increment would not ensure.
            v->push();
            v->oplus(add.data());
            computeError();
            const ErrorVector plus = error_;
            v->pop();
            add[d] = -delta;
            v->push();
            v->oplus(add.data());
            computeError();
            v->pop();
            // error_ now holds the error of the minus side, so this is (plus - minus) / (2 *
            // delta).
            jacobian.col(d) = scalar * (plus - error_);
            // Cleared so that the next column moves along its own component alone.
            add[d] = 0.0;
        }
        error_ = error_backup;
    }

    // Text form: measurement values each followed by a blank, then the upper triangle of the
    // information, each value preceded by a blank.
    bool writeMeasurementAndInformation(std::ostream& os) const {
        // For D = 2 the line reads m0 m1 i00 i01 i11, with two blanks between the measurement and
        // the information.
        for (int i = 0; i < D; ++i) {
            os << measurement_(i) << " ";
        }
        for (int i = 0; i < D; ++i) {
            for (int j = i; j < D; ++j) {
                os << " " << information_(i, j);
            }
        }
        return os.good();
    }
    bool readMeasurementAndInformation(std::istream& is) {
        for (int i = 0; i < D; ++i) {
            is >> measurement_(i);
        }
        for (int i = 0; i < D; ++i) {
            for (int j = i; j < D; ++j) {
                is >> information_(i, j);
                // Only the upper triangle is in the text; each value off the diagonal is mirrored
                // to keep the matrix symmetric.
                if (i != j) {
                    information_(j, i) = information_(i, j);
                }
            }
        }
        return true;
    }

    E measurement_;
    InformationType information_;
    ErrorVector error_;
};

template <int D, typename E, typename VertexXi>
class BaseUnaryEdge : public BaseEdge<D, E> {
public:
    EIGEN_MAKE_ALIGNED_OPERATOR_NEW
    using JacobianXiOplusType = Eigen::Matrix<double, D, VertexXi::Dimension>;

    BaseUnaryEdge() : BaseEdge<D, E>(1) { jacobianOplusXi_.setZero(); }

    // Numeric differentiation unless the edge supplies its own Jacobian.
    void linearizeOplus() override { this->differentiate(0, jacobianOplusXi_); }

    const double* jacobianData(std::size_t i) const override {
        (void)this->vertex(i);  // range check
        return jacobianOplusXi_.data();
    }

protected:
    JacobianXiOplusType jacobianOplusXi_;
};

template <int D, typename E, typename VertexXi, typename VertexXj>
class BaseBinaryEdge : public BaseEdge<D, E> {
public:
    EIGEN_MAKE_ALIGNED_OPERATOR_NEW
    using JacobianXiOplusType = Eigen::Matrix<double, D, VertexXi::Dimension>;
    using JacobianXjOplusType = Eigen::Matrix<double, D, VertexXj::Dimension>;

    BaseBinaryEdge() : BaseEdge<D, E>(2) {
        jacobianOplusXi_.setZero();
        jacobianOplusXj_.setZero();
    }

    // Numeric differentiation unless the edge supplies its own Jacobians.
    void linearizeOplus() override {
        // Each call restores error_ before it returns, so the second starts from the error of the
        // current estimates.
        this->differentiate(0, jacobianOplusXi_);
        this->differentiate(1, jacobianOplusXj_);
    }

    const double* jacobianData(std::size_t i) const override {
        (void)this->vertex(i);  // range check
        return i == 0 ? jacobianOplusXi_.data() : jacobianOplusXj_.data();
    }

protected:
    JacobianXiOplusType jacobianOplusXi_;
    JacobianXjOplusType jacobianOplusXj_;
};

} // namespace graphopt
