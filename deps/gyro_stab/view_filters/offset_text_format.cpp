/*
 * Writes a lens count and a flat value list as one text, and serves RewriteLensAngles for its
 * two-lens layout.
 */
#include "view_filters/offset_text_format.h"

#include <cstdint>
#include <sstream>

namespace cvn {

std::string FormatLensOffsetText(int lensCount, const std::vector<double>& values, int valuesPerLens) {
  std::ostringstream out;
  out << lensCount;
  const size_t m = static_cast<size_t>(valuesPerLens > 0 ? valuesPerLens : 0);
  const size_t lenses = static_cast<size_t>(lensCount > 0 ? lensCount : 0);
  for (size_t i = 0; i < lenses; ++i) {
    for (size_t j = 0; j < 6 && j < m; ++j) {
      const size_t k = i * m + j;
      if (k >= values.size()) break;
      out.precision(j < 3 ? 6 : 12);
      out << '_' << values[k];
    }
  }
  // The cast drops the fraction, so 1919.9 is written as 1919; values must fit int64_t.
  for (size_t k = lenses * m; k < values.size(); ++k) out << '_' << static_cast<int64_t>(values[k]);
  return out.str();
}

}  // namespace cvn
