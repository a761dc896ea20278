#pragma once

#include <stdexcept>

#include "graph_optimizer/base_vertex.h"
#include "graph_optimizer/graph_element.h"
#include "graph_optimizer/se3_quat.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace se3 {

// World-to-camera pose of a frame or keyframe; increments apply on the left, rotation first.
class shot_vertex final : public graphopt::BaseVertex<6, graphopt::SE3Quat> {
public:
    EIGEN_MAKE_ALIGNED_OPERATOR_NEW

    shot_vertex() = default;

    // Text form: the camera-to-world pose as translation x y z, quaternion x y z w.
    bool read(std::istream& is) override;
    bool write(std::ostream& os) const override;

protected:
    void oplusImpl(const double* update) override;
    void setToOriginImpl() override;
};

// The pose vertex an edge holds in the given slot; std::out_of_range when the slot was never set.
inline const shot_vertex& shot_vertex_of(const graphopt::Edge& edge, std::size_t slot) {
    const auto* vtx = edge.vertex(slot);
    if (vtx == nullptr) {
        throw std::out_of_range("edge vertex not set");
    }
    return *static_cast<const shot_vertex*>(vtx);
}

} // namespace se3
} // namespace internal
} // namespace optimize
} // namespace vslam
