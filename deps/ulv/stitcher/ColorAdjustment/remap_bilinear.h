// Remaps through coordinate maps (CV_32FC2, one source point per destination
// pixel) with the typed samplers, rows in parallel. The destination has its
// final size and type; pixels not computed keep their values. A map of
// another size than the destination is resampled (x wrapped). The unmasked
// remaps compute a pixel when its point has x > 0 and y > 0, the masked ones
// where the mask byte is set and the point is not (0, 0).
#pragma once

#include <opencv2/core.hpp>

namespace cvn::stitcher {

void remapBilinear32FC1(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map, unsigned borderMode,
                        unsigned normalized);
void remapBilinear32FC2(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map, unsigned borderMode,
                        unsigned normalized);
void remapBilinear32FC3(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map, unsigned borderMode,
                        unsigned normalized);
void remapBilinear8UC1(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map, unsigned borderMode,
                       unsigned normalized);
void remapBilinear8UC3(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map, unsigned borderMode,
                       unsigned normalized);
void remapBilinearMasked8UC3(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map,
                             const cv::Mat& mask, unsigned borderMode, unsigned normalized);
void remapBilinearMasked16UC1(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map,
                              const cv::Mat& mask, unsigned borderMode, unsigned normalized);

}  // namespace cvn::stitcher
