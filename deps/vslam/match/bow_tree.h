#pragma once

#include <memory>
#include <vector>

#include "vslam/match/base.h"

namespace vslam {
namespace data {
class frame;
class keyframe;
class landmark;
}
namespace match {

// Matches keypoints that fell under the same vocabulary node of the two feature vectors.
class bow_tree final : public base {
public:
    bow_tree(float lowe_ratio, bool check_orientation) : base(lowe_ratio, check_orientation) {}
    ~bow_tree() override = default;

    // Entry j of the output: the keyframe landmark matched to frame keypoint j.
    unsigned int match_frame_and_keyframe(const std::shared_ptr<data::keyframe>& keyfrm, const data::frame& frm,
                                          std::vector<std::shared_ptr<data::landmark>>& matched_lms_in_frm) const;
    // Entry i of the output: keyframe 2's landmark matched to keyframe 1's keypoint i.
    unsigned int match_keyframes(const std::shared_ptr<data::keyframe>& keyfrm_1,
                                 const std::shared_ptr<data::keyframe>& keyfrm_2,
                                 std::vector<std::shared_ptr<data::landmark>>& matched_lms_in_keyfrm_1) const;
};

} // namespace match
} // namespace vslam
