#pragma once

#include <atomic>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <Eigen/Core>
#include <Eigen/StdVector>

namespace graphopt {
class HyperGraphAction;
class SparseOptimizer;
}

namespace vslam {
namespace data {
class keyframe;
class landmark;
class marker;
} // namespace data

namespace optimize {
namespace internal {
class landmark_vertex_container;
class marker_vertex_container;
namespace se3 {
class shot_vertex_container;
}
} // namespace internal

// Refines the poses of a set of keyframes together with every landmark they see; observed
// markers anchor the map with fixed corners.
class global_bundle_adjuster {
public:
    using landmark_positions = std::unordered_map<unsigned int, Eigen::Vector3d, std::hash<unsigned int>,
                                                  std::equal_to<unsigned int>,
                                                  Eigen::aligned_allocator<std::pair<const unsigned int, Eigen::Vector3d>>>;
    using keyframe_poses = std::unordered_map<unsigned int, Eigen::Matrix4d, std::hash<unsigned int>,
                                              std::equal_to<unsigned int>,
                                              Eigen::aligned_allocator<std::pair<const unsigned int, Eigen::Matrix4d>>>;

    global_bundle_adjuster(unsigned int num_iterations, bool use_huber_kernel);
    virtual ~global_bundle_adjuster() = default;

    // Leaves the map untouched and hands the refined poses and positions back (entries are added
    // or overwritten): whatever the iterations reached. False, with the outputs untouched, when the
    // run was stopped through the flag before the gain test ended it.
    bool optimize(const std::vector<std::shared_ptr<data::keyframe>>& keyfrms,
                  std::unordered_set<unsigned int>& optimized_keyframe_ids,
                  std::unordered_set<unsigned int>& optimized_landmark_ids,
                  landmark_positions& landmark_positions_after_ba, keyframe_poses& keyframe_poses_after_ba,
                  bool* const force_stop_flag = nullptr) const;
    // The same, stopped from another thread: the flag is polled after every iteration, and a
    // run it stopped answers false.
    bool optimize(const std::vector<std::shared_ptr<data::keyframe>>& keyfrms,
                  std::unordered_set<unsigned int>& optimized_keyframe_ids,
                  std::unordered_set<unsigned int>& optimized_landmark_ids,
                  landmark_positions& landmark_positions_after_ba, keyframe_poses& keyframe_poses_after_ba,
                  const std::atomic<bool>& abort_flag) const;

    // Writes the refined poses and positions into the keyframes and landmarks, whatever the
    // iterations reached; nothing when stopped through the flag.
    void optimize_for_initialization(const std::vector<std::shared_ptr<data::keyframe>>& keyfrms,
                                     const std::vector<std::shared_ptr<data::landmark>>& lms,
                                     const std::vector<std::shared_ptr<data::marker>>& markers,
                                     bool* const force_stop_flag = nullptr) const;

private:
    bool optimize_and_collect(const std::vector<std::shared_ptr<data::keyframe>>& keyfrms,
                              std::unordered_set<unsigned int>& optimized_keyframe_ids,
                              std::unordered_set<unsigned int>& optimized_landmark_ids,
                              landmark_positions& landmark_positions_after_ba, keyframe_poses& keyframe_poses_after_ba,
                              bool* const force_stop_flag, const std::atomic<bool>* abort_flag) const;
    // Builds the graph into the optimiser and runs it.
    void optimize_impl(graphopt::SparseOptimizer& optimizer,
                       const std::vector<std::shared_ptr<data::keyframe>>& keyfrms,
                       const std::vector<std::shared_ptr<data::landmark>>& lms,
                       const std::vector<std::shared_ptr<data::marker>>& markers,
                       std::vector<bool>& landmark_is_optimized,
                       internal::se3::shot_vertex_container& keyfrm_vtx_container,
                       internal::landmark_vertex_container& lm_vtx_container,
                       internal::marker_vertex_container& marker_vtx_container,
                       unsigned int num_iterations, bool use_huber_kernel, bool* const force_stop_flag) const;

    const unsigned int num_iterations_;
    const bool use_huber_kernel_;
};

} // namespace optimize
} // namespace vslam
