/*
 * Turns a scale factor and a level count into four per-level tables: the scales, the squared
 * scales and the inverses of both. Settings from YAML pass through read_values, which has
 * pyramid_fault judge them, and only then reach the constructor that fills the tables. All fields
 * are const, so a set of parameters stays as it was built.
 */
#include "vslam/feature/orb_params.h"

#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "vslam/util/yaml.h"

namespace vslam {
namespace feature {

// The arguments are taken unchecked, so a caller must pass values that pyramid_fault accepts. The
// tables are computed from the arguments, not from other members, so they do not depend on the
// order of the fields.
orb_params::orb_params(const std::string& name, float scale_factor, unsigned int num_levels,
                       unsigned int ini_fast_threshold, unsigned int min_fast_threshold)
    : name_(name),
      scale_factor_(scale_factor),
      log_scale_(std::log(scale_factor)),
      num_levels_(num_levels),
      ini_fast_threshold_(ini_fast_threshold),
      min_fast_threshold_(min_fast_threshold),
      level_scales_(calc_scale_factors(num_levels, scale_factor)),
      inv_level_scales_(calc_inv_scale_factors(num_levels, scale_factor)),
      level_sigma2_(calc_level_sigma_sq(num_levels, scale_factor)),
      inv_level_sigma2_(calc_inv_level_sigma_sq(num_levels, scale_factor)) {}

// Delegating lets read_values finish, or throw, before any const member is initialised.
orb_params::orb_params(const YAML::Node& yaml_node) : orb_params(read_values(yaml_node)) {}

orb_params::orb_params(const values& v)
    : orb_params(v.name, v.scale_factor, v.num_levels, v.ini_fast_threshold, v.min_fast_threshold) {}

orb_params::values orb_params::read_values(const YAML::Node& yaml_node) {
    const values v{util::read_or<std::string>(yaml_node, "name", "default ORB feature extraction setting"),
                   util::read_or<float>(yaml_node, "scale_factor", 1.2f),
                   util::read_or<unsigned int>(yaml_node, "num_levels", 8),
                   util::read_or<unsigned int>(yaml_node, "ini_fast_threshold", 20),
                   util::read_or<unsigned int>(yaml_node, "min_fast_threshold", 7)};
    const std::string fault = pyramid_fault(v.scale_factor, v.num_levels);
    if (!fault.empty()) {
        throw std::runtime_error(fault);
    }
    return v;
}

std::string orb_params::pyramid_fault(float scale_factor, unsigned int num_levels) {
    // The negated comparison also catches NaN, which compares false with everything; infinity
    // passes it and needs the second test.
    if (!(scale_factor > 1.0f) || !std::isfinite(scale_factor)) {
        return "scale_factor must be a finite number greater than 1, not " + std::to_string(scale_factor);
    }
    if (num_levels < 1 || num_levels > max_num_levels) {
        return "num_levels must be from 1 to " + std::to_string(max_num_levels) + ", not " +
               std::to_string(num_levels);
    }
    // The running product of the squared-scale tables, as they compute it.
    float product = 1.0f;
    for (unsigned int level = 1; level < num_levels; ++level) {
        product *= scale_factor;
        // The square overflows before the product does, so one test covers scales and squared
        // scales. With a factor of 4, level 31 squares to 2^124 and passes while level 32 reaches
        // 2^128, which is infinite: 32 levels are accepted, 33 refused.
        if (!std::isfinite(product * product)) {
            return "scale_factor " + std::to_string(scale_factor) + " over " + std::to_string(num_levels) +
                   " levels gives scales beyond the float range";
        }
    }
    return {};
}

nlohmann::json orb_params::to_json() const {
    return {{"name", name_},
            {"scale_factor", static_cast<double>(scale_factor_)},
            {"num_levels", num_levels_},
            {"ini_fast_threshold", ini_fast_threshold_},
            {"min_fast_threshold", min_fast_threshold_}};
}

std::vector<float> orb_params::calc_scale_factors(unsigned int num_scale_levels, float scale_factor) {
    std::vector<float> factors(num_scale_levels, 1.0f);
    for (unsigned int level = 1; level < num_scale_levels; ++level) {
        factors[level] = scale_factor * factors[level - 1];
    }
    return factors;
}

// Multiplies up the rounded inverse instead of inverting each scale, so an entry can differ from 1
// / level_scales_ in its last bits.
std::vector<float> orb_params::calc_inv_scale_factors(unsigned int num_scale_levels, float scale_factor) {
    const float inv = 1.0f / scale_factor;
    std::vector<float> factors(num_scale_levels, 1.0f);
    for (unsigned int level = 1; level < num_scale_levels; ++level) {
        factors[level] = inv * factors[level - 1];
    }
    return factors;
}

// Squares the running scale: with a factor of 1.2, level 2 has the product 1.44 and the entry
// 2.0736, approximately.
std::vector<float> orb_params::calc_level_sigma_sq(unsigned int num_scale_levels, float scale_factor) {
    std::vector<float> sigma_sq(num_scale_levels, 1.0f);
    float product = 1.0f;
    for (unsigned int level = 1; level < num_scale_levels; ++level) {
        product *= scale_factor;
        sigma_sq[level] = product * product;
    }
    return sigma_sq;
}

std::vector<float> orb_params::calc_inv_level_sigma_sq(unsigned int num_scale_levels, float scale_factor) {
    std::vector<float> inv_sigma_sq(num_scale_levels, 1.0f);
    float product = 1.0f;
    for (unsigned int level = 1; level < num_scale_levels; ++level) {
        product *= scale_factor;
        inv_sigma_sq[level] = 1.0f / (product * product);
    }
    return inv_sigma_sq;
}

} // namespace feature
} // namespace vslam
