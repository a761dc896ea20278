/*
 * Reads one JSON member as an int64 by branching on how the parser stored the number, since each
 * form needs its own range check before the cast.
 */
#include "av_toolbox/iosource/JsonNumber.h"

#include <cmath>

namespace cvn {

bool ReadJsonInteger(const nlohmann::json& object, const char* key, int64_t min, int64_t max,
                     bool acceptBoolean, int64_t* out) {
  const nlohmann::json& value = object.at(key);
  if (value.is_boolean() && acceptBoolean) {
    *out = value.get<bool>() ? 1 : 0;
    return true;
  }
  if (value.is_number_unsigned()) {
    const uint64_t v = value.get<uint64_t>();
    // Checked before the cast, which would turn 2^63 into a negative number. max must not be
    // negative.
    if (v > static_cast<uint64_t>(max)) return false;
    *out = static_cast<int64_t>(v);
    return true;
  }
  if (value.is_number_float()) {
    // Truncating comes first, so 2147483647.9 still fits a 32-bit maximum.
    const double v = std::trunc(value.get<double>());
    // 2^63 itself is not representable as an int64.
    if (!std::isfinite(v) || v < static_cast<double>(min) || v >= 9223372036854775808.0 ||
        v > static_cast<double>(max)) {
      return false;
    }
    *out = static_cast<int64_t>(v);
    return true;
  }
  const int64_t v = value.get<int64_t>();  // integers; others throw
  if (v < min || v > max) return false;
  *out = v;
  return true;
}

}  // namespace cvn
