#pragma once

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <yaml-cpp/yaml.h>

namespace vslam {
namespace util {

// The child under the key when present (a null value counts), else a new empty node.
YAML::Node section_or_empty(const YAML::Node& node, const std::string& key);

// A key's value when present and convertible to T, else the default, silently.
// A null value reads as the default except for strings, where it reads as "null".
// A number that is not a number (.nan) is no setting of any key: it raises std::runtime_error.
template <typename T>
T read_or(const YAML::Node& node, const std::string& key, const T& fallback) {
    if (!node.IsMap()) {
        return fallback;
    }
    const YAML::Node value = node[key];
    if (!value.IsDefined()) {
        return fallback;
    }
    const T result = value.as<T>(fallback);
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(result)) {
            throw std::runtime_error(key + " must be a number");
        }
    }
    return result;
}

// A count by the value rule, refused with std::runtime_error outside least to most.
unsigned int read_count(const YAML::Node& node, const std::string& key, unsigned int fallback, unsigned int least,
                        unsigned int most);

template <>
std::string read_or<std::string>(const YAML::Node& node, const std::string& key, const std::string& fallback);

using mask_rectangle = std::vector<float>;

// The "mask_rectangles" list, each rectangle checked (four values, ordered bounds).
std::vector<mask_rectangle> read_mask_rectangles(const YAML::Node& node);

} // namespace util
} // namespace vslam
