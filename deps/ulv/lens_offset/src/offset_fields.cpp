/*
 * Cuts an offset text at its underscores and converts or checks single fields with strtoll and
 * strtod. The converters do not report bad text, which reads as 0, so callers needing strictness
 * run the checks first.
 */
#include "offset_fields.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace cvn {
namespace detail {

std::vector<std::string> SplitFields(const std::string& text) {
  std::vector<std::string> fields;
  size_t begin = 0;
  while (true) {
    const size_t end = text.find('_', begin);
    if (end == std::string::npos) {
      fields.push_back(text.substr(begin));
      return fields;
    }
    fields.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
}

// Out-of-range values clamp to the 32-bit limits instead of wrapping.
int FieldInt(const std::string& field) {
  const long long value = std::strtoll(field.c_str(), nullptr, 10);
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int>(value);
}

float FieldFloat(const std::string& field) {
  return static_cast<float>(std::strtod(field.c_str(), nullptr));
}

bool FieldIsFinite(const std::string& field) {
  const double real = std::strtod(field.c_str(), nullptr);
  return std::isfinite(real) && std::fabs(real) <= std::numeric_limits<float>::max();
}

bool FieldIsInteger(const std::string& field) {
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise refuse a good field.
  errno = 0;
  const long long integer = std::strtoll(field.c_str(), nullptr, 10);
  if (errno == ERANGE || integer > std::numeric_limits<int32_t>::max() ||
      integer < std::numeric_limits<int32_t>::min()) {
    return false;
  }
  const double real = std::strtod(field.c_str(), nullptr);
  // Dropping a fraction is allowed: "2.7" differs from 2 by 0.7 and passes. "3e1" reads as 3 and
  // 30 and fails, as does "nan".
  return std::fabs(real - static_cast<double>(integer)) < 1.0;
}

}  // namespace detail
}  // namespace cvn
