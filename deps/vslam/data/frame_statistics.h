/*
 * Declares the store of per-frame tracking results, keyed by frame id. Internally it uses hash
 * maps, and the getters hand out ordered copies, so a caller can walk the frames by ascending id.
 * It has no lock of its own.
 */
#pragma once

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include <Eigen/Core>
#include <Eigen/StdVector>

namespace vslam {
namespace data {

class frame;
class keyframe;

// Per-frame reference keyframe and pose relative to it, from which the trajectory is rebuilt.
class frame_statistics {
public:
    using pose_map = std::map<unsigned int, Eigen::Matrix4d, std::less<unsigned int>,
                              Eigen::aligned_allocator<std::pair<const unsigned int, Eigen::Matrix4d>>>;

    frame_statistics() = default;
    virtual ~frame_statistics() = default;

    void update(const frame& frm, bool is_lost);
    // Call this while old_keyfrm still has its pose, because the conversion reads the poses of
    // both keyframes. It does nothing if no frame refers to old_keyfrm.
    void replace_reference_keyframe(const std::shared_ptr<keyframe>& old_keyfrm,
                                    const std::shared_ptr<keyframe>& new_keyfrm);
    void clear();

    unsigned int get_num_valid_frames() const { return num_valid_frames_; }
    std::map<unsigned int, std::shared_ptr<keyframe>> get_reference_keyframes() const;
    pose_map get_relative_poses() const;
    std::map<unsigned int, double> get_timestamps() const;
    std::map<unsigned int, bool> get_lost_flags() const;

private:
    // Reverse of reference_keyframes_, which lets a replacement find the affected frames without a
    // full scan; both must change together.
    std::unordered_map<std::shared_ptr<keyframe>, std::vector<unsigned int>> frame_ids_of_reference_keyframes_;
    unsigned int num_valid_frames_ = 0;
    std::unordered_map<unsigned int, std::shared_ptr<keyframe>> reference_keyframes_;
    std::unordered_map<unsigned int, Eigen::Matrix4d, std::hash<unsigned int>, std::equal_to<unsigned int>,
                       Eigen::aligned_allocator<std::pair<const unsigned int, Eigen::Matrix4d>>>
        relative_poses_;
    std::unordered_map<unsigned int, double> timestamps_;
    // Filled for frames without a valid pose too, so it can hold more ids than the other maps.
    std::unordered_map<unsigned int, bool> lost_flags_;
};

} // namespace data
} // namespace vslam
