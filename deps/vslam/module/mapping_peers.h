#pragma once

#include <future>
#include <memory>

#include "vslam/module/landmark_merge.h"

namespace vslam {
namespace data {
class keyframe;
}
namespace module {

// What the mapping thread asks of the tracking module.
class keyframe_insertion_control {
public:
    virtual ~keyframe_insertion_control() = default;
    virtual void stop_keyframe_insertion() = 0;
    virtual void start_keyframe_insertion() = 0;
    // Substitutes, in the last tracked frame, every landmark that is a key by its value.
    virtual void replace_landmarks_in_last_frame(const landmark_map& replaced) = 0;
};

// Where the mapping thread hands each processed keyframe for loop detection.
class keyframe_queue_sink {
public:
    virtual ~keyframe_queue_sink() = default;
    virtual void queue_keyframe(const std::shared_ptr<data::keyframe>& keyfrm) = 0;
};

// The reset request that the tracking module sends to the global optimisation module.
class reset_request_target {
public:
    virtual ~reset_request_target() = default;
    virtual std::shared_future<void> async_reset() = 0;
};

} // namespace module
} // namespace vslam
