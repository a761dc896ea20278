/*
 * Derives two values from the levels, neutral and colour profile of a raw image's parameter
 * record, none of which it changes.
 */
#include "isp/common/dng_image_params.h"

#include <algorithm>

#include "isp/color/color_temperature.h"

namespace ulv {

float DngImageParams::MaxValue() const {
  // Black levels 64, 66, 64 and 65 under a white level of 1023 give 957.
  return white_level - *std::max_element(black_level, black_level + 4);
}

float DngImageParams::ColorTemperature() const {
  const isp::color::Matrix3 m1(color_profile.color_matrix1), m2(color_profile.color_matrix2);
  if (!color_profile.dual_illuminant) return isp::color::NeutralToTemperature(neutral, m1);
  return isp::color::NeutralToTemperature(neutral, isp::color::IlluminantToTemperature(color_profile.illuminant1),
                                          isp::color::IlluminantToTemperature(color_profile.illuminant2), m1, m2);
}

}  // namespace ulv
