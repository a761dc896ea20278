#pragma once

#include <map>
#include <memory>
#include <set>

namespace vslam {
namespace data {

class keyframe;
class landmark;

// Orders shared keyframes or landmarks by id, so that iterating a container of them does not
// depend on where they were allocated; objects of different maps that share an id fall back
// to their addresses, and a null pointer comes first.
struct id_less {
    template <class T>
    bool operator()(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b) const {
        if (!a || !b) {
            return !a && b;
        }
        return a->id_ != b->id_ ? a->id_ < b->id_ : a < b;
    }
};

using keyframe_set = std::set<std::shared_ptr<keyframe>, id_less>;
using landmark_set = std::set<std::shared_ptr<landmark>, id_less>;
template <class Value>
using keyframe_map = std::map<std::shared_ptr<keyframe>, Value, id_less>;

} // namespace data
} // namespace vslam
