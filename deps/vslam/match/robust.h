/*
 * Declares a matcher that holds no state beyond the ratio and orientation settings handed to its
 * base, so its methods are const and deliver results through output arguments plus a count. Two
 * public entry points share one private routine for landmark matching, while the triangulation
 * search stands apart and returns raw index pairs.
 */
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "vslam/match/base.h"

namespace vslam {
namespace data {
class frame;
struct frame_keypoints;
class keyframe;
class landmark;
}
namespace match {

// Matching without a pose prediction: brute force with essential-matrix verification, and
// BoW-node matching under an epipolar test for triangulation.
class robust final : public base {
public:
    robust(float lowe_ratio, bool check_orientation) : base(lowe_ratio, check_orientation) {}
    ~robust() override = default;

    // Clears matches first; each pair holds the query index, then the keyframe index.
    unsigned int match_by_brute_force(const data::frame_keypoints& keypts_1, const std::shared_ptr<data::keyframe>& keyfrm,
                                      std::vector<std::pair<int, int>>& matches) const;
    // E_12 must map a bearing of camera 2 to a plane normal in camera 1; swapping the bearings
    // needs the transposed matrix.
    static bool satisfies_epipolar_constraint(const Eigen::Vector3d& bearing_1, const Eigen::Vector3d& bearing_2,
                                              const Eigen::Matrix3d& E_12, float scale_factor);
    unsigned int match_for_triangulation(const std::shared_ptr<data::keyframe>& keyfrm_1,
                                         const std::shared_ptr<data::keyframe>& keyfrm_2, const Eigen::Matrix3d& E_12,
                                         std::vector<std::pair<int, int>>& matches) const;
    // Verification is always on here, unlike in match_keyframes, where the caller decides.
    unsigned int match_frame_and_keyframe(const data::frame& frm, const std::shared_ptr<data::keyframe>& keyfrm,
                                          std::vector<std::shared_ptr<data::landmark>>& matched_lms_in_frm,
                                          bool use_fixed_seed = false) const;
    unsigned int match_keyframes(const std::shared_ptr<data::keyframe>& keyfrm_1,
                                 const std::shared_ptr<data::keyframe>& keyfrm_2,
                                 std::vector<std::shared_ptr<data::landmark>>& matched_lms_in_keyfrm_1, bool verify,
                                 bool use_fixed_seed = false) const;

private:
    unsigned int match_and_verify(const data::frame_keypoints& keypts_1, const std::shared_ptr<data::keyframe>& keyfrm,
                                  std::vector<std::shared_ptr<data::landmark>>& matched_lms, bool verify,
                                  bool use_fixed_seed) const;
};

} // namespace match
} // namespace vslam
