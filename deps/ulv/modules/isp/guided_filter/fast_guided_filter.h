// The fast guided filter: the output is a per-pixel linear function of the
// guide, a * guide + b, with a and b fitted over square windows of images
// subsampled by an integer factor; only the final combination runs at full
// resolution. Single-channel and three-channel images (each channel guided by
// the same channel of the guide), and the self-guided form.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

#include "hpc/ulv_common.h"

namespace ulv::isp {

// `eps` is given for intensities in [0, 1] and must be finite and above 0;
// `max_value` is the full scale of 16-bit images (8-bit images use 255, float
// images lie in [0, 1]). A radius above kMaxRadius is refused.
constexpr int kMaxRadius = 1 << 15;
aError GuidedFilter(cv::InputArray guide, cv::InputArray src, cv::OutputArray dst, int radius, double eps,
                    int subsample, int max_value);

namespace guided {

aError FastGuidedFilter(const cv::Mat& guide, const cv::Mat& src, cv::Mat& dst, int radius, double eps,
                        int subsample, int max_value);
aError FastGuidedFilterSelf(const cv::Mat& image, cv::Mat& dst, int radius, double eps, int subsample,
                            int max_value);

// dst = guide * a + b element by element over rows of `row_elements`.
void ApplyLinearModel8U(uint8_t* dst, const uint8_t* guide, const float* a, const uint8_t* b, int rows,
                        int row_elements);
void ApplyLinearModel16U(uint16_t* dst, const uint16_t* guide, const float* a, const uint16_t* b, int rows,
                         int row_elements);
void ApplyLinearModel32F(float* dst, const float* guide, const float* a, const float* b, int rows,
                         int row_elements);

// The normalised k x k box mean, centre anchor, reflect-101 borders.
cv::Mat BoxMean(const cv::Mat& m, int k);

// A colour guide for a single-channel source is not provided: -2.
aError GuidedFilterColor(cv::InputArray guide, cv::InputArray src, cv::OutputArray dst, int radius, double eps,
                         int subsample);

}  // namespace guided

}  // namespace ulv::isp
