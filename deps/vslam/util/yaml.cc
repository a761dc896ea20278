/*
 * Reads optional settings from YAML nodes: absent keys give a fallback or an empty result, and
 * values that break a range or order rule throw. An empty node from section_or_empty can go
 * straight to the readers, which then fall back.
 */
#include "vslam/util/yaml.h"

#include <stdexcept>
#include <string>

namespace vslam {
namespace util {

YAML::Node section_or_empty(const YAML::Node& node, const std::string& key) {
    // yaml-cpp throws when a scalar is indexed by key, hence the map test first.
    if (node.IsMap()) {
        const YAML::Node child = node[key];
        if (child.IsDefined()) {
            return child;
        }
    }
    return YAML::Node();
}

template <>
std::string read_or<std::string>(const YAML::Node& node, const std::string& key, const std::string& fallback) {
    if (!node.IsMap()) {
        return fallback;
    }
    const YAML::Node value = node[key];
    if (!value.IsDefined()) {
        return fallback;
    }
    // Tested ahead of as(), so the result for a null does not depend on the library's own
    // conversion.
    if (value.IsNull()) {
        return "null";
    }
    return value.as<std::string>(fallback);
}

unsigned int read_count(const YAML::Node& node, const std::string& key, unsigned int fallback, unsigned int least,
                        unsigned int most) {
    // The fallback passes the same range check, so an absent key still throws if its fallback lies
    // outside least to most.
    const unsigned int count = read_or<unsigned int>(node, key, fallback);
    if (count < least || count > most) {
        throw std::runtime_error(key + " must be from " + std::to_string(least) + " to " + std::to_string(most) +
                                 ", not " + std::to_string(count));
    }
    return count;
}

std::vector<mask_rectangle> read_mask_rectangles(const YAML::Node& node) {
    std::vector<mask_rectangle> rectangles;
    if (!node.IsMap()) {
        return rectangles;
    }
    const YAML::Node value = node["mask_rectangles"];
    if (!value.IsDefined() || !value.IsSequence()) {
        return rectangles;
    }
    // Elements that are not lists of numbers raise the YAML conversion error.
    rectangles = value.as<std::vector<mask_rectangle>>();
    for (const auto& rect : rectangles) {
        // The size test must precede the reads of rect[0] to rect[3], ordered x_min, x_max, y_min,
        // y_max: (0, 0.5, 0.2, 1) passes, (0.5, 0.5, 0.2, 1) throws.
        if (rect.size() != 4) {
            throw std::runtime_error("mask rectangle must contain four parameters");
        }
        // Written as "not less than" so that a bound that is not a number is refused too.
        if (!(rect[0] < rect[1])) {
            throw std::runtime_error("x_max must be greater than x_min");
        }
        if (!(rect[2] < rect[3])) {
            throw std::runtime_error("y_max must be greater than y_min");
        }
    }
    return rectangles;
}

} // namespace util
} // namespace vslam
