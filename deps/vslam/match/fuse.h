/*
 * Runs a collection of landmarks against one keyframe pose and sorts the hits into two results:
 * pairs of landmarks that share a keypoint, and free keypoints with the landmark to connect. The
 * public template loops over the collection and leaves each landmark to a private non-template
 * method, passing the set of taken keypoints from call to call. Both results are only reported; no
 * landmark is attached or replaced here.
 */
#pragma once

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <Eigen/Core>

#include "vslam/data/id_order.h"

namespace vslam {
namespace data {
class keyframe;
class landmark;
}
namespace match {

// Finds where landmarks land in a keyframe: duplicates of the keyframe's own landmarks, and
// keypoints without a landmark that they can be connected to.
class fuse {
public:
    explicit fuse(float lowe_ratio) : lowe_ratio_(lowe_ratio) {}
    virtual ~fuse() = default;

    // Keys of duplicated are the given landmarks, values the keyframe's own; new_connections maps
    // a keypoint index to its landmark.
    template <typename Collection>
    unsigned int detect_duplication(const std::shared_ptr<data::keyframe>& keyfrm, const Eigen::Matrix3d& rot_cw,
                                    const Eigen::Vector3d& trans_cw, const Collection& landmarks, float margin,
                                    std::map<std::shared_ptr<data::landmark>, std::shared_ptr<data::landmark>, data::id_less>& duplicated,
                                    std::unordered_map<unsigned int, std::shared_ptr<data::landmark>>& new_connections,
                                    bool check_reprojection) const;

private:
    // Handles one landmark; true when it found a keypoint.
    bool fuse_one(const std::shared_ptr<data::keyframe>& keyfrm, const Eigen::Matrix3d& rot_cw,
                  const Eigen::Vector3d& trans_cw, const Eigen::Vector3d& centre,
                  const std::shared_ptr<data::landmark>& lm, float margin, std::unordered_set<unsigned int>& taken,
                  std::map<std::shared_ptr<data::landmark>, std::shared_ptr<data::landmark>, data::id_less>& duplicated,
                  std::unordered_map<unsigned int, std::shared_ptr<data::landmark>>& new_connections,
                  bool check_reprojection) const;

    const float lowe_ratio_;
};

template <typename Collection>
unsigned int fuse::detect_duplication(
    const std::shared_ptr<data::keyframe>& keyfrm, const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
    const Collection& landmarks, float margin,
    std::map<std::shared_ptr<data::landmark>, std::shared_ptr<data::landmark>, data::id_less>& duplicated,
    std::unordered_map<unsigned int, std::shared_ptr<data::landmark>>& new_connections, bool check_reprojection) const {
    // The camera centre c solves rot_cw * c + trans_cw = 0 and is the same for all landmarks.
    const Eigen::Vector3d centre = -rot_cw.transpose() * trans_cw;
    std::unordered_set<unsigned int> taken;
    // Only duplicated is emptied; new_connections keeps the entries it came with, and emplace does
    // not overwrite them.
    duplicated.clear();
    unsigned int count = 0;
    // The iteration order decides which landmark gets a contested keypoint.
    for (const auto& lm : landmarks) {
        count += fuse_one(keyfrm, rot_cw, trans_cw, centre, lm, margin, taken, duplicated, new_connections,
                          check_reprojection)
                     ? 1
                     : 0;
    }
    return count;
}

} // namespace match
} // namespace vslam
