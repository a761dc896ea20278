// Global tone curves from a histogram: the automatic exposure, highlight,
// contrast and white-point parameters, the exposures of a local tone mapping,
// and the gain and tone tables of a curve with given parameters.
#pragma once

#include <opencv2/core.hpp>

#include "hpc/ulv_common.h"
#include "isp/common/dng_image_params.h"
#include "isp/curve/histogram.h"
#include "isp/curve/lut.h"

namespace ulv::isp {

// Sets ev 0, highlight 0, contrast 0 and white_point 1 on entry; fails (-10)
// on black, white and flat (gray) histograms, and on parameters that are no
// numbers (a max_value of 0 or less, clip_percent outside 0 ... 100, a
// negative exposure). `exposure` is ISO x exposure time / f-number^2, or 0
// when unknown.
aError AutoCurveParams(const Histogram& hist, float exposure, float max_value, float clip_percent,
                       float ev_bias, float& ev, float& highlight, float& contrast, float& white_point);

// Three exposures with their highlight and contrast strengths, laid out by
// *mode; a failed measurement switches *mode to 3. Fails (-10) only without
// its outputs or with an EV offset that is no number.
aError AutoLocalToneMappingParams(const DngImageParams& params, const Histogram& hist, uint16_t max_value,
                                  float* ev_list, float* highlight, float* contrast, int* mode);

// Rebuilds `gain` and `tone` with trunc(size) + 1 entries (two at least):
// output level = tone[trunc(v * gain(v))] for input level v. Fails (-10),
// the tables untouched, for a size above kMaxCurveSize or parameters that
// are no numbers.
constexpr int kMaxCurveSize = 65535;
aError MakeCurve(const Histogram& hist, float size, Lut<float>& gain, Lut<float>& tone, float ev,
                 float highlight, float contrast);

// `base` times the target brightness factor of the scene EV.
float TargetFromEv(float ev, float base);

// The cubic Bezier curve through the four control points at t.
cv::Point2f BezierPoint(cv::Point2f p0, cv::Point2f p1, cv::Point2f p2, cv::Point2f p3, float t);

// The BT.709 transfer curve and its inverse on [0, 1].
double Rec709Encode(double x);
double Rec709Decode(double v);

}  // namespace ulv::isp
