// The automatic white-balance estimates: red and blue levels relative to
// green, and the trimmed grey-world statistic over 4 x 4 cells that gives them.
#pragma once

namespace ulv::isp {

struct WBRatios {
  float r = 1.f;
  float g = 1.f;
  float b = 1.f;
};

namespace internal {

// sum(num) / sum(den) over the 16 cells, leaving out the cell of the largest
// and of the smallest num / den (the first in raster order on ties).
float TrimmedRatio(const float (&num)[16], const float (&den)[16]);

}  // namespace internal

}  // namespace ulv::isp
