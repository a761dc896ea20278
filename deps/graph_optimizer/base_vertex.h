/*
 * Stores a vertex's estimate with a stack of saved copies, so that a change can be tried and
 * undone. After push, either pop brings the saved estimate back or discardTop keeps the new one.
 * Both need an earlier push still open, as they do not check for an empty stack.
 */
#pragma once

#include <cstring>
#include <vector>

#include <Eigen/StdVector>

#include "graph_optimizer/graph_element.h"

namespace graphopt {

// Whether two estimates hold the same values bit for bit (estimate types other than plain
// matrices provide their own overload).
template <typename Derived>
bool same_bits(const Eigen::PlainObjectBase<Derived>& a, const Eigen::PlainObjectBase<Derived>& b) {
    // Comparing bytes makes 0.0 and -0.0 differ, while a NaN equals its own copy.
    return std::memcmp(a.data(), b.data(), sizeof(typename Derived::Scalar) * static_cast<std::size_t>(a.size())) == 0;
}

template <int D, typename T>
class BaseVertex : public Vertex {
public:
    EIGEN_MAKE_ALIGNED_OPERATOR_NEW

    static constexpr int Dimension = D;
    using EstimateType = T;

    int dimension() const override { return D; }

    const T& estimate() const { return estimate_; }
    void setEstimate(const T& estimate) { estimate_ = estimate; }

    void push() override { backup_.push_back(estimate_); }
    void pop() override {
        estimate_ = backup_.back();
        backup_.pop_back();
    }
    void discardTop() override { backup_.pop_back(); }
    bool unchangedSincePush() const override { return !backup_.empty() && same_bits(estimate_, backup_.back()); }

protected:
    T estimate_;

private:
    std::vector<T, Eigen::aligned_allocator<T>> backup_;
};

} // namespace graphopt
