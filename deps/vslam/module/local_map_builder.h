#pragma once

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vslam/data/id_order.h"

namespace vslam {
namespace data {
class frame;
class keyframe;
class landmark;
}
namespace module {

// The local map of one frame: the keyframes observing its landmarks, a ring of their
// neighbours, and the landmarks those keyframes see that the frame does not hold yet.
class local_map_builder {
public:
    local_map_builder(const data::frame& curr_frm, unsigned int max_num_local_keyfrms);

    // False when no keyframe observes any of the frame's live landmarks.
    bool build();

    std::vector<std::shared_ptr<data::keyframe>> get_local_keyframes() const { return local_keyframes_; }
    std::vector<std::shared_ptr<data::landmark>> get_local_landmarks() const { return local_landmarks_; }
    std::shared_ptr<data::keyframe> get_nearest_covisibility() const { return nearest_covisibility_; }

private:
    using weights = data::keyframe_map<unsigned int>;

    weights count_keyframe_weights() const;
    std::vector<std::shared_ptr<data::keyframe>> find_first_ring_keyframes(const weights& keyfrm_weights,
                                                                          std::unordered_set<unsigned int>& taken);
    std::vector<std::shared_ptr<data::keyframe>> find_second_ring_keyframes(
        const std::vector<std::shared_ptr<data::keyframe>>& first_ring, std::unordered_set<unsigned int>& taken) const;
    bool find_local_keyframes();
    bool find_local_landmarks();

    const std::vector<std::shared_ptr<data::landmark>> frame_landmarks_;
    const unsigned int num_keypoints_;
    const unsigned int max_num_local_keyfrms_;
    std::vector<std::shared_ptr<data::keyframe>> local_keyframes_;
    std::vector<std::shared_ptr<data::landmark>> local_landmarks_;
    std::shared_ptr<data::keyframe> nearest_covisibility_;
};

} // namespace module
} // namespace vslam
