// The record that travels with a raw image: its colour-filter layout, black
// and white levels, exposure data, white-balance reference, colour profile,
// exposure tuning, lens-shading gain map and lens calibration text.
#pragma once

#include <cstdint>
#include <string>

#include <opencv2/core.hpp>

#include "isp/common/raw_type.h"

namespace ulv {
namespace isp {

struct ColorProfile {
  bool has_matrix = false;
  bool dual_illuminant = false;
  // XYZ-to-camera matrices, row-major: row i gives camera channel i (R, G, B).
  float color_matrix1[9] = {};
  uint32_t illuminant1 = 0;
  float color_matrix2[9] = {};
  uint32_t illuminant2 = 0;
};

}  // namespace isp

struct DngImageParams {
  // Carried by every copy; no operation reads them.
  int32_t aux0 = 0, aux1 = 0, aux2 = 0, aux3 = 0;
  int32_t raw_type = isp::kDefaultRawType;
  int16_t aux4 = 0;
  // By 2x2 cell position: (even, even), (even, odd), (odd, even), (odd, odd).
  float black_level[4] = {0.f, 0.f, 0.f, 0.f};
  float white_level = 65535.f;
  uint32_t iso = 0;
  float exposure_time = 0.f;
  float f_number = 0.f;
  // White-balance reference by colour index (R, G, B).
  float neutral[3] = {1.f, 1.f, 1.f};
  isp::ColorProfile color_profile;
  float ev_offset = 0.f;
  float ev_bias = 0.f;
  int32_t aux5 = 0;
  // Four CV_32FC1 gain planes stacked vertically, one per cell position; empty for none.
  cv::Mat gain_map;
  std::string lens_offset;
  bool aux_flag0 = false;
  bool aux_flag1 = false;
  int32_t aux6 = 0;

  // The white level above the highest black level.
  float MaxValue() const;
  // The colour temperature (kelvin) of `neutral` under the colour profile's
  // matrices: interpolated by inverse temperature for a dual-illuminant profile.
  float ColorTemperature() const;
};

}  // namespace ulv
