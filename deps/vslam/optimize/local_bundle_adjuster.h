#pragma once

#include <atomic>
#include <memory>

#include <yaml-cpp/yaml.h>

namespace vslam {
namespace data {
class keyframe;
class map_database;
}
namespace optimize {

// Refines the poses of the keyframes around a new keyframe and the landmarks they see.
class local_bundle_adjuster {
public:
    local_bundle_adjuster(const YAML::Node& yaml_node, unsigned int first_run_iterations,
                          unsigned int second_run_iterations);
    virtual ~local_bundle_adjuster() = default;

    // Returns whether results were written back: false when the force-stop flag was set before
    // the first run or when the system could not be factorised (then the map is left unchanged).
    bool optimize(data::map_database* map_db, const std::shared_ptr<data::keyframe>& curr_keyfrm,
                  bool* const force_stop_flag) const;

    // As above; a raised abort flag, set by another thread at any time, stops the adjustment
    // after its current iteration (through the force-stop flag, which belongs to this thread).
    bool optimize(data::map_database* map_db, const std::shared_ptr<data::keyframe>& curr_keyfrm,
                  bool* const force_stop_flag, const std::atomic<bool>& abort_flag) const;

private:
    bool optimize_impl(data::map_database* map_db, const std::shared_ptr<data::keyframe>& curr_keyfrm,
                       bool* const force_stop_flag, const std::atomic<bool>* abort_flag) const;

    const unsigned int first_run_iterations_;
    const unsigned int second_run_iterations_;
    const bool use_additional_keyframes_for_monocular_;
};

} // namespace optimize
} // namespace vslam
