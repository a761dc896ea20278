// Helpers shared by the offset conversions.
#pragma once

#include <string>

#include "lens_offset/lens_offset.h"

namespace cvn {
namespace detail {

// Formats the record into out; when the record does not make a valid offset,
// out becomes a copy of the input. True when the record was written.
inline bool WriteOrCopy(LensOffset& record, const std::string& input, std::string& out) {
  std::string text;
  if (record.Format(text) == 1 && LensOffset::Validate(text) == 0) {
    out = text;
    return true;
  }
  out = input;
  return false;
}

}  // namespace detail
}  // namespace cvn
