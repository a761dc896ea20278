// The colour topic: colour temperature and camera-RGB to sRGB, highlight
// recovery, chromatic-aberration correction of raw images, vibrance and
// purple-fringe suppression.
#pragma once

#include "isp/color/chromatic_aberration.h"
#include "isp/color/color_temperature.h"
#include "isp/color/highlight_recovery.h"
#include "isp/color/vibrance.h"
