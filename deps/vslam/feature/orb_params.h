#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>
#include <yaml-cpp/yaml.h>

namespace vslam {
namespace feature {

// A named set of ORB settings with the per-level scale tables derived from them.
struct orb_params {
    orb_params(const std::string& name, float scale_factor, unsigned int num_levels,
               unsigned int ini_fast_threshold, unsigned int min_fast_threshold);
    // From the "Feature" section; missing or unconvertible keys take their defaults.
    explicit orb_params(const YAML::Node& yaml_node);
    virtual ~orb_params() = default;

    nlohmann::json to_json() const;

    const std::string name_;
    const float scale_factor_;
    const float log_scale_;
    const unsigned int num_levels_;
    const unsigned int ini_fast_threshold_;
    const unsigned int min_fast_threshold_;

    const std::vector<float> level_scales_;
    const std::vector<float> inv_level_scales_;
    const std::vector<float> level_sigma2_;
    const std::vector<float> inv_level_sigma2_;

    static std::vector<float> calc_scale_factors(unsigned int num_scale_levels, float scale_factor);
    static std::vector<float> calc_inv_scale_factors(unsigned int num_scale_levels, float scale_factor);
    static std::vector<float> calc_level_sigma_sq(unsigned int num_scale_levels, float scale_factor);
    static std::vector<float> calc_inv_level_sigma_sq(unsigned int num_scale_levels, float scale_factor);
};

} // namespace feature
} // namespace vslam
