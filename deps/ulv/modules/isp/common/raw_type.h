// Raw images: one 16-bit sample per pixel behind a 2x2 colour filter array.
// The raw type names the layout; the 32-bit filter word holds 2 bits per
// filter position (8 rows x 2 columns) and ColorAt reads the colour of any
// raw position from it: 0 red, 1 green, 2 blue.
#pragma once

#include <cstdint>

#include "hpc/ulv_common.h"
#include "isp/common/host_device.h"

namespace ulv::isp {

enum RawType : int32_t {
  RAW_GRBG = 0,
  RAW_RGGB = 1,
  RAW_BGGR = 2,
  RAW_GBRG = 3,
};

// The layout assumed where a caller has not set one.
constexpr int32_t kDefaultRawType = RAW_RGGB;

// Writes the filter word of `raw_type`; an unknown type sets it to 0, logs
// "ulv: unknown raw type." and answers -10.
aError GetFilterFromRawType(int32_t raw_type, uint32_t* filter);

// The filter word of `raw_type`; 0 (every position red) for an unknown type,
// which is logged.
uint32_t FilterCodeFromRawType(int32_t raw_type);

ISP_HOST_DEVICE inline int ColorAt(uint32_t filters, int row, int col) {
  return static_cast<int>((filters >> ((((row << 1) & 14) + (col & 1)) << 1)) & 3);
}

// The colour of 2x2 cell position `pos` = 2 * (row parity) + column parity.
ISP_HOST_DEVICE inline int ColorAtPosition(uint32_t filters, int pos) {
  return ColorAt(filters, pos >> 1, pos & 1);
}

}  // namespace ulv::isp
