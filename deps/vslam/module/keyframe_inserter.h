#pragma once

#include <memory>

#include <yaml-cpp/yaml.h>

namespace vslam {
class mapping_module;
namespace data {
class frame;
class keyframe;
class map_database;
} // namespace data
namespace module {

// Decides when the tracked frame becomes a keyframe, builds it and queues it for mapping.
class keyframe_inserter {
public:
    explicit keyframe_inserter(const YAML::Node& yaml_node);
    virtual ~keyframe_inserter() = default;

    void set_mapping_module(mapping_module* mapper) { mapper_ = mapper; }
    void reset() {}

    bool new_keyframe_is_needed(data::map_database* map_db, const data::frame& curr_frm, unsigned int num_tracked_lms,
                                unsigned int num_reliable_lms, const std::shared_ptr<data::keyframe>& ref_keyfrm,
                                unsigned int min_num_obs_thr) const;

    // The keyframe built from the frame (with stereo landmarks and its markers), queued to mapping.
    std::shared_ptr<data::keyframe> insert_new_keyframe(data::map_database* map_db, data::frame& curr_frm);

private:
    void add_depth_landmarks(data::map_database* map_db, data::frame& curr_frm,
                             const std::shared_ptr<data::keyframe>& keyfrm) const;
    void queue_keyframe(const std::shared_ptr<data::keyframe>& keyfrm);

    mapping_module* mapper_ = nullptr;
    const double max_interval_;
    const double min_interval_;
    const double max_distance_;
    const double lms_ratio_thr_almost_all_lms_are_tracked_;
    const double lms_ratio_thr_view_changed_;
    const unsigned int enough_lms_thr_;
};

} // namespace module
} // namespace vslam
