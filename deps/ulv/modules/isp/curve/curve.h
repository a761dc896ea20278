// The curve topic: look-up tables and gamma, histograms (with the histogram
// template), tone-curve parameters, raw exposure and gain maps.
#pragma once

#include "isp/curve/gain_map.h"
#include "isp/curve/gamma_lut.h"
#include "isp/curve/histogram.h"
#include "isp/curve/lut.h"
#include "isp/curve/parallel_histogram.h"
#include "isp/curve/raw_exposure.h"
#include "isp/curve/tone_curve.h"
