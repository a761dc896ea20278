#pragma once

#include <map>
#include <memory>
#include <set>

namespace vslam {
namespace data {

class keyframe;

// Orders weak keyframe references by keyframe id; expired references are equivalent to each
// other and come after every live one.
struct keyframe_weak_less {
    bool operator()(const std::weak_ptr<keyframe>& a, const std::weak_ptr<keyframe>& b) const;
};

using observations_t = std::map<std::weak_ptr<keyframe>, unsigned int, keyframe_weak_less>;
using keyframe_weight_map = std::map<std::weak_ptr<keyframe>, unsigned int, keyframe_weak_less>;
using keyframe_weak_set = std::set<std::weak_ptr<keyframe>, keyframe_weak_less>;

} // namespace data
} // namespace vslam
