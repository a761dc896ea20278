/*
 * Locks both references for one comparison and ranks them by id; two expired ones give false both
 * ways, so containers treat them as equal.
 */
#include "vslam/data/keyframe_order.h"

#include "vslam/data/keyframe.h"

namespace vslam {
namespace data {

bool keyframe_weak_less::operator()(const std::weak_ptr<keyframe>& a, const std::weak_ptr<keyframe>& b) const {
    const auto la = a.lock();
    if (!la) {
        return false;
    }
    const auto lb = b.lock();
    if (!lb) {
        return true;
    }
    return la->id_ < lb->id_;
}

} // namespace data
} // namespace vslam
