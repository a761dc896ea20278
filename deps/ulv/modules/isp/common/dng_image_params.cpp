#include "isp/common/dng_image_params.h"

#include <algorithm>

namespace ulv {

float DngImageParams::MaxValue() const {
  return white_level - *std::max_element(black_level, black_level + 4);
}

}  // namespace ulv
