#pragma once

#include <Eigen/Core>

#include "graph_optimizer/base_vertex.h"
#include "graph_optimizer/sim3.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace sim3 {

// The similarity transform taking keyframe 2's camera frame into keyframe 1's, with both
// keyframes' world-to-camera poses at set-up; increments apply on the left.
class transform_vertex final : public graphopt::BaseVertex<7, graphopt::Sim3> {
public:
    EIGEN_MAKE_ALIGNED_OPERATOR_NEW

    transform_vertex() = default;

    // Text form: the logarithm of the inverse estimate.
    bool read(std::istream& is) override;
    bool write(std::ostream& os) const override;

    bool fixed_scale_ = false;
    Eigen::Matrix3d rot_cw_1_ = Eigen::Matrix3d::Identity();
    Eigen::Vector3d trans_cw_1_ = Eigen::Vector3d::Zero();
    Eigen::Matrix3d rot_cw_2_ = Eigen::Matrix3d::Identity();
    Eigen::Vector3d trans_cw_2_ = Eigen::Vector3d::Zero();

protected:
    void oplusImpl(const double* update) override;
    void setToOriginImpl() override;
};

} // namespace sim3
} // namespace internal
} // namespace optimize
} // namespace vslam
