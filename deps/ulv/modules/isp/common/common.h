// The common topic: module conventions, raw types and the raw parameter
// record, and the fast gray images.
#pragma once

#include "isp/common/dng_image_params.h"
#include "isp/common/fast_gray.h"
#include "isp/common/phase_planes.h"
#include "isp/common/raw_type.h"
