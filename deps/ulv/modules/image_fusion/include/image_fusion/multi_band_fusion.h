// Multi-band fusion of several images of one scene, each with a per-pixel
// weight map: every image is split into frequency bands, each band is
// weighted by the weight map smoothed to the band's scale, and the weighted
// bands of all images are summed into one 32-bit float image, so that the
// weights switch between the images without visible seams.
#pragma once

#include <mutex>
#include <vector>

#include <opencv2/core.hpp>

namespace ulv {

// Laplacian-pyramid blending, one parallel task per image. The pyramids go
// down to 1 x 1; each weight map has the channel count of its image. Adds
// the fused result to `out` (the caller zeroes it) under `lock`, one whole
// image at a time. Fewer weight maps than images, a weight map or output of
// another size or type, an empty image, or a value that is not finite throw
// cv::Exception before anything is added; other OpenCV exceptions reach the
// caller with `out` keeping the sums already added.
void PyramidFusion(std::mutex& lock, const std::vector<cv::Mat>& images,
                   const std::vector<cv::Mat>& weights, cv::Mat& out);

// Bands made by box filters of windows 5, 17, 65, ... without down-sampling,
// images one after another. Weight maps have one channel; `out`, a float
// image of the images' size and channel count, is set to 0 first. Images of other
// depths than 8-bit unsigned, 16-bit unsigned and 32-bit float add nothing.
// `lock` is not used. Inputs refused as by PyramidFusion (an output of
// another size or type included), or images of different sizes or channel
// counts, throw cv::Exception with `out` untouched.
void BoxBandFusion(std::mutex& lock, const std::vector<cv::Mat>& images,
                   const std::vector<cv::Mat>& weights, cv::Mat& out);
// The band fusion of one image added to `out`. An image whose smaller side
// is 2 or less has no band: it is added whole, weighted by its weight map.
void BoxBandFusionOne(std::mutex& lock, const cv::Mat& image, const cv::Mat& weight,
                      cv::Mat& out);

// The accumulation steps of the box-band fusion, one per element depth of
// the band images: out += (A - B) * weight (band) or out += A * weight
// (last), per pixel and channel, in parallel over the pixels. The band
// elements are read in their own type, the arithmetic is in float; weight
// has one float channel and `lock` is not used.
void AccumulateBand8U(std::mutex& lock, const cv::Mat& A, const cv::Mat& B, const cv::Mat& weight,
                      cv::Mat& out);
void AccumulateLast8U(std::mutex& lock, const cv::Mat& A, const cv::Mat& weight, cv::Mat& out);
void AccumulateBand16U(std::mutex& lock, const cv::Mat& A, const cv::Mat& B, const cv::Mat& weight,
                       cv::Mat& out);
void AccumulateLast16U(std::mutex& lock, const cv::Mat& A, const cv::Mat& weight, cv::Mat& out);
void AccumulateBand32F(std::mutex& lock, const cv::Mat& A, const cv::Mat& B, const cv::Mat& weight,
                       cv::Mat& out);
void AccumulateLast32F(std::mutex& lock, const cv::Mat& A, const cv::Mat& weight, cv::Mat& out);

}  // namespace ulv
