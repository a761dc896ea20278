#pragma once

#include <map>
#include <memory>
#include <unordered_map>

#include "vslam/data/id_order.h"

namespace vslam {
namespace data {
class keyframe;
class landmark;
class map_database;
} // namespace data
namespace module {

using landmark_map = std::map<std::shared_ptr<data::landmark>, std::shared_ptr<data::landmark>, data::id_less>;
using new_observation_map = std::unordered_map<unsigned int, std::shared_ptr<data::landmark>>;

// Merges each pair (checked -> stored) found by the fuse matcher: the landmark with more
// observations survives (the checked one on equal counts) and the other is replaced by it.
// Every replacement is recorded in replaced (old -> survivor). Call under the database mutex.
void merge_duplicates(const landmark_map& duplicates, landmark_map& replaced, data::map_database* map_db);

// Replaces lm by survivor, records it in replaced and gives the survivor a descriptor and
// prediction parameters where it lacks them. Call under the database mutex.
void replace_landmark(const std::shared_ptr<data::landmark>& lm, const std::shared_ptr<data::landmark>& survivor,
                      landmark_map& replaced, data::map_database* map_db);

// Connects each matched landmark (or the end of its chain of replacements) to the keyframe at
// the keypoint index. Call under the database mutex.
void add_new_observations(const std::shared_ptr<data::keyframe>& keyfrm, const new_observation_map& new_obs,
                          const landmark_map& replaced);

// The landmark that stands for lm after the replacements.
std::shared_ptr<data::landmark> follow_replacements(std::shared_ptr<data::landmark> lm, const landmark_map& replaced);

} // namespace module
} // namespace vslam
