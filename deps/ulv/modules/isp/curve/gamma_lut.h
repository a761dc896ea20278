// The 8-bit gamma table (an sRGB-style encoding, optionally through an
// S-curve) and UseCurve, which maps a 16-bit image through a table.
#pragma once

#include <opencv2/core.hpp>

#include "hpc/ulv_common.h"
#include "isp/curve/lut.h"

namespace ulv::isp {

// Fills `table` with size + 1 entries, index i standing for i / size of the
// full scale; a size below 1 is taken as 1, one above the largest 16-bit
// code as that code.
constexpr int kMaxGammaLutSize = 65535;
void BuildGammaLut(int size, Lut<uint8_t>& table, bool s_curve);

// dst (created with src's size and `dst_type`) = lut[min(src, max_index)]
// element by element; src is a 16-bit host matrix, the element size of
// `dst_type` must be sizeof(T) and its channel count src's. Instantiated for
// uint8_t, uint16_t and float.
template <typename T>
aError UseCurve(cv::InputArray src, cv::OutputArray dst, int dst_type, const Lut<T>& lut);

}  // namespace ulv::isp
