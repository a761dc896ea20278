#pragma once

#include <memory>
#include <utility>
#include <vector>

namespace vslam {
namespace data {
class keyframe;
class map_database;
} // namespace data
namespace module {

class local_map_cleaner;

// Creates a landmark for every match (current keypoint, neighbour keypoint) that the two-view
// triangulator accepts: observed by both keyframes, referenced to the current one, added to the
// map and put on the cleaner's fresh list. Holds the database mutex throughout.
// Returns the number of landmarks created.
unsigned int triangulate_matches(data::map_database* map_db, local_map_cleaner& cleaner,
                                 const std::shared_ptr<data::keyframe>& cur_keyfrm,
                                 const std::shared_ptr<data::keyframe>& neighbour,
                                 const std::vector<std::pair<int, int>>& matches);

} // namespace module
} // namespace vslam
