#include "Util/lens_geometry.h"

namespace cvn {

int MergeOffsetV1V2V3(const std::string&, const std::string&, const std::string&, std::string&) {
  return -1;
}

}  // namespace cvn
