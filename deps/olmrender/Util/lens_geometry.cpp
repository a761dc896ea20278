#include "Util/lens_geometry.h"

#include <limits>

namespace cvn {

int MergeOffsetV1V2V3(const std::string&, const std::string&, const std::string&, std::string&) {
  return -1;
}

double ResolveImuPlaneAngle(const std::vector<ImuRecord>&, const std::string&, int, double) {
  return std::numeric_limits<double>::infinity();
}

}  // namespace cvn
