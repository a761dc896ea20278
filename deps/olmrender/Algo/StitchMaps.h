// The formats of the stitch maps that travel with a frame, and the small
// conversions between them. A uv map holds two floats (x, y) per output pixel
// in normalised texture coordinates; the maps that leave the stitcher use the
// side-by-side convention (left lens in x [0, 0.5], right lens in [0.5, 1]).
#pragma once

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "Base/ImageCPUData.h"

namespace olmrender {

// Colour formats of the published maps.
inline constexpr int kMapFormatFloat1 = 16;
inline constexpr int kMapFormatFloat4 = 18;

// Interleaves two CV_32FC2 maps of one size into dst, four floats a pixel:
// left x, left y, right x, right y. dst holds rows × cols × 4 floats.
void MergeUVMap(const cv::Mat& leftUVMap, const cv::Mat& rightUVMap, float* dst);

// A per-lens CV_32FC2 map in the side-by-side convention: (x/2, y) for the
// left lens, (x/2 + 1/2, y) for the right.
cv::Mat ConvertTo2FisheyeMergedMap(const cv::Mat& map, bool isLeft);

// The alpha map (CV_32FC1) as a published image of format 16, usage 2.
std::shared_ptr<ImageCPUData> StitchAlphaMapFrom(const cv::Mat& alphaMap);

// True when an NVIDIA adapter and a compatible CUDA device are present.
bool CheckCudaAvailable();

// Two planes (NV12) or three (I420) of 8-bit YUV as a BGR matrix, BT.601;
// empty when the full-range NV12 conversion gets no frame to go through.
cv::Mat YUV2BGR(const std::vector<cv::Mat>& planes, bool fullRange);

class MergedMap {
 public:
  // Splits a merged uv image into two CV_32FC2 maps; separateTextures turns
  // the side-by-side coordinates back into coordinates of one texture a lens.
  // Matrices that already have the size and type keep their storage.
  static void SplitToLensMaps(const ImageCPUData& uvImage, bool separateTextures, cv::Mat& leftMap,
                              cv::Mat& rightMap);
};

}  // namespace olmrender
