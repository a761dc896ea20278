#pragma once

#include <limits>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

namespace vslam {
namespace data {

// An integer field of a stored record: any JSON number, converted to T as the JSON library does
// (integers narrowed); a floating-point value T cannot hold, or one that is not a number, has no
// conversion and raises std::out_of_range.
template <typename T>
T integer_from_json(const nlohmann::json& json) {
    if (json.is_number_float()) {
        const double value = json.get<double>();
        const double low = static_cast<double>(std::numeric_limits<T>::min());
        const double high = static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
        if (!(value > low - 1.0 && value < high)) {
            throw std::out_of_range("a stored integer field holds a number out of its range");
        }
    }
    return json.get<T>();
}

// A list of such integer fields; a value that is not a list raises the JSON library's type error.
template <typename T>
std::vector<T> integers_from_json(const nlohmann::json& json) {
    if (!json.is_array()) {
        return json.get<std::vector<T>>();
    }
    std::vector<T> values;
    values.reserve(json.size());
    for (const auto& element : json) {
        values.push_back(integer_from_json<T>(element));
    }
    return values;
}

} // namespace data
} // namespace vslam
