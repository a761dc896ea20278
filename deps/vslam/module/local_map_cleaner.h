#pragma once

#include <list>
#include <memory>

#include <yaml-cpp/yaml.h>

namespace vslam {
namespace data {
class bow_database;
class keyframe;
class landmark;
class map_database;
} // namespace data
namespace module {

// Erases fresh landmarks that tracking rarely finds again and keyframes whose observations are
// almost all seen by other keyframes at a similar or finer scale.
class local_map_cleaner {
public:
    local_map_cleaner(const YAML::Node& yaml_node, data::map_database* map_db, data::bow_database* bow_db);

    void add_fresh_landmark(const std::shared_ptr<data::landmark>& lm);
    // Returns the number of landmarks erased from the map.
    unsigned int remove_unreliable_landmarks(unsigned int cur_keyfrm_id);
    // Returns the number of keyframes erased.
    unsigned int cull_redundant_keyframes(const std::shared_ptr<data::keyframe>& cur_keyfrm);
    void clear();

    std::size_t num_fresh_landmarks() const { return fresh_landmarks_.size(); }

private:
    // Valid observations of the keyframe, and how many of them are redundant.
    void count_redundant_observations(const std::shared_ptr<data::keyframe>& keyfrm, unsigned int& num_valid_obs,
                                      unsigned int& num_redundant_obs) const;

    data::map_database* const map_db_;
    data::bow_database* const bow_db_;
    const double redundant_obs_ratio_thr_;
    const double observed_ratio_thr_;
    const unsigned int num_reliable_keyfrms_;
    const unsigned int top_n_covisibilities_to_search_;
    std::list<std::shared_ptr<data::landmark>> fresh_landmarks_;
};

} // namespace module
} // namespace vslam
