#pragma once

#include <Eigen/Core>

namespace graphopt {

class RobustKernel {
public:
    virtual ~RobustKernel() = default;

    // rho(e2) and its first and second derivatives for a squared error e2.
    virtual Eigen::Vector3d robustify(double squared_error) const = 0;

    double delta() const { return delta_; }
    void setDelta(double delta) { delta_ = delta; }

private:
    double delta_ = 1.0;
};

// Quadratic up to delta, linear beyond.
class RobustKernelHuber final : public RobustKernel {
public:
    Eigen::Vector3d robustify(double squared_error) const override;
};

} // namespace graphopt
