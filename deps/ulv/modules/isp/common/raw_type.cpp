/*
 * Maps a raw type to its filter word through one shared switch; the two entry points differ only
 * in how they report an unknown type.
 */
#include "isp/common/raw_type.h"

#include "isp/common/isp_log.h"

namespace ulv::isp {

namespace {

bool KnownFilter(int32_t raw_type, uint32_t* filter) {
  switch (raw_type) {
    case RAW_GRBG: *filter = 0x61616161u; return true;
    // 0x94 is 10 01 01 00 in bit pairs, read from the low end: red, green, green, blue.
    case RAW_RGGB: *filter = 0x94949494u; return true;
    case RAW_BGGR: *filter = 0x16161616u; return true;
    case RAW_GBRG: *filter = 0x49494949u; return true;
    default: return false;
  }
}

}  // namespace

aError GetFilterFromRawType(int32_t raw_type, uint32_t* filter) {
  if (KnownFilter(raw_type, filter)) return Success();
  *filter = 0;
  ISP_REFUSE(kLogE, -10, "ulv: unknown raw type.");
}

uint32_t FilterCodeFromRawType(int32_t raw_type) {
  uint32_t filter = 0;
  if (!KnownFilter(raw_type, &filter)) ISP_LOG(kLogE) << "ulv: unknown raw type.";
  return filter;
}

}  // namespace ulv::isp
