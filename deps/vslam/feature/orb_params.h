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
    // From the "Feature" section; missing or unconvertible keys take their defaults. A scale factor
    // and level count that give no usable pyramid raise std::runtime_error (see pyramid_fault).
    explicit orb_params(const YAML::Node& yaml_node);
    virtual ~orb_params() = default;

    // Why a scale factor and level count give no usable pyramid, empty when they do: the factor
    // must be a finite number above 1 (below it every level would be larger than the image, at 1
    // no scale could be told from another), the count 1 to max_num_levels, and every level's
    // scale and squared scale a finite float.
    static std::string pyramid_fault(float scale_factor, unsigned int num_levels);
    static constexpr unsigned int max_num_levels = 64;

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

private:
    struct values {
        std::string name;
        float scale_factor;
        unsigned int num_levels;
        unsigned int ini_fast_threshold;
        unsigned int min_fast_threshold;
    };
    explicit orb_params(const values& v);
    // The "Feature" keys, checked before any table is sized by them.
    static values read_values(const YAML::Node& yaml_node);
};

} // namespace feature
} // namespace vslam
