// Base64 with the standard alphabet and '=' padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace extra_info {

std::string Base64Encode(const uint8_t* data, size_t length);
// Stops at the first '=' or character outside the alphabet; a final group of two or
// three characters gives one or two bytes.
std::vector<uint8_t> Base64Decode(const std::string& text);

}  // namespace extra_info
