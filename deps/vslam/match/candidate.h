#pragma once

#include <vector>

namespace vslam {
namespace match {

// A keypoint a feature could take, with its descriptor distance. The matchers find every
// feature's candidates at once, in parallel, and then let the features take their keypoints in
// order: only that second pass depends on the matches made before.
struct candidate {
    unsigned int idx;
    unsigned int dist;
};
using candidate_lists = std::vector<std::vector<candidate>>;

} // namespace match
} // namespace vslam
