/*
 * Converts stitch maps between a pair of two-float matrices, one per lens, and one packed image of
 * four floats a pixel, and turns YUV planes into BGR. ConvertTo2FisheyeMergedMap followed by
 * MergeUVMap gives the layout that SplitToLensMaps takes apart again with separateTextures set.
 * The functions keep no state between calls. Wrong matrix types and sizes end in a CHECK, while an
 * unusable CUDA device or a frame that cannot be made shows in the return value.
 */
#include "Algo/StitchMaps.h"

#include <cstring>

#include <libyuv.h>
#include <opencv2/core/cuda.hpp>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "av_toolbox/frame_util.h"
#include "av_toolbox/hwaccel_util.h"
#include "llog/llog.h"

namespace olmrender {

void MergeUVMap(const cv::Mat& leftUVMap, const cv::Mat& rightUVMap, float* dst) {
  CHECK(leftUVMap.type() == CV_32FC2);
  CHECK(rightUVMap.type() == CV_32FC2);
  CHECK(leftUVMap.size() == rightUVMap.size());
  for (int r = 0; r < leftUVMap.rows; ++r) {
    const float* left = leftUVMap.ptr<float>(r);
    const float* right = rightUVMap.ptr<float>(r);
    // dst is packed without row padding, whereas matrix rows may be padded and are therefore
    // fetched through ptr. With 100 columns, row 2 starts at float 800.
    float* out = dst + static_cast<size_t>(r) * leftUVMap.cols * 4;
    for (int c = 0; c < leftUVMap.cols; ++c) {
      out[4 * c] = left[2 * c];
      out[4 * c + 1] = left[2 * c + 1];
      out[4 * c + 2] = right[2 * c];
      out[4 * c + 3] = right[2 * c + 1];
    }
  }
}

cv::Mat ConvertTo2FisheyeMergedMap(const cv::Mat& map, bool isLeft) {
  CHECK(map.type() == CV_32FC2);
  cv::Mat out(map.size(), CV_32FC2);
  const float offset = isLeft ? 0.0f : 0.5f;
  for (int r = 0; r < map.rows; ++r) {
    const float* in = map.ptr<float>(r);
    float* o = out.ptr<float>(r);
    for (int c = 0; c < map.cols; ++c) {
      // An x of 0.8 becomes 0.4 for the left lens and 0.9 for the right. Nothing is clamped: a
      // right-lens x of -0.2 becomes 0.4, which lies in the left half.
      o[2 * c] = in[2 * c] * 0.5f + offset;
      o[2 * c + 1] = in[2 * c + 1];
    }
  }
  return out;
}

std::shared_ptr<ImageCPUData> StitchAlphaMapFrom(const cv::Mat& alphaMap) {
  CHECK(alphaMap.type() == CV_32FC1);
  const int rowBytes = alphaMap.cols * 4;
  awl::WritableBufferRef buffer(rowBytes * alphaMap.rows);
  for (int r = 0; r < alphaMap.rows; ++r) {
    // Copying by row drops any padding of the source, as a view into a larger matrix has it.
    std::memcpy(buffer.MutableData() + static_cast<size_t>(r) * rowBytes, alphaMap.ptr(r), rowBytes);
  }
  return std::make_shared<ImageCPUData>(awl::ReadOnlyBufferRef(std::move(buffer)), alphaMap.cols,
                                        alphaMap.rows, kMapFormatFloat1, STITCH_ALPHA_MAP);
}

bool CheckCudaAvailable() {
  if (!cvn::DeviceInfoManager::Get().HasNvidiaGpu()) {
    LLOG(INFO) << "current has no nvidia graphic cards, skip cuda init";
    return false;
  }
  try {
    // In an OpenCV built without CUDA this call throws, and the handler below turns that into a
    // plain false.
    const int device = cv::cuda::getDevice();
    if (cv::cuda::getCudaEnabledDeviceCount() > 0 && cv::cuda::DeviceInfo(device).isCompatible()) {
      return true;
    }
    LLOG(INFO) << "no comptiable device for cuda accel";
    return false;
  } catch (const cv::Exception&) {
    return false;
  }
}

cv::Mat YUV2BGR(const std::vector<cv::Mat>& planes, bool fullRange) {
  CHECK(planes.size() == 2 || planes.size() == 3) << "yuv.size() == 3";
  const int width = planes[0].cols;
  const int height = planes[0].rows;
  cv::Mat rgba(height, width, CV_8UC4);
  const int rgbaStride = static_cast<int>(rgba.step);
  if (planes.size() == 2) {
    if (fullRange) {
      // J420ToABGR reads three separate planes, so the interleaved chroma is first split into a
      // temporary frame. The split leaves the sample values, and so their full range, unchanged.
      const std::shared_ptr<AVFrame> i420 = cvn::NewVideoAVFrame(width, height, AV_PIX_FMT_YUVJ420P, 1);
      if (!i420) return cv::Mat();
      libyuv::NV12ToI420(planes[0].data, static_cast<int>(planes[0].step), planes[1].data,
                         static_cast<int>(planes[1].step), i420->data[0], i420->linesize[0], i420->data[1],
                         i420->linesize[1], i420->data[2], i420->linesize[2], width, height);
      libyuv::J420ToABGR(i420->data[0], i420->linesize[0], i420->data[1], i420->linesize[1], i420->data[2],
                         i420->linesize[2], rgba.data, rgbaStride, width, height);
    } else {
      libyuv::NV12ToABGR(planes[0].data, static_cast<int>(planes[0].step), planes[1].data,
                         static_cast<int>(planes[1].step), rgba.data, rgbaStride, width, height);
    }
  } else {
    // Both functions take the same arguments and differ in range: luma 16 with neutral chroma
    // gives black as I420 but a dark grey of 16 as J420.
    const auto convert = fullRange ? libyuv::J420ToABGR : libyuv::I420ToABGR;
    convert(planes[0].data, static_cast<int>(planes[0].step), planes[1].data,
            static_cast<int>(planes[1].step), planes[2].data, static_cast<int>(planes[2].step),
            rgba.data, rgbaStride, width, height);
  }
  cv::Mat bgr;
  // libyuv names ABGR by its little-endian word, so the bytes in memory run R, G, B, A, which
  // OpenCV calls RGBA.
  cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
  return bgr;
}

void MergedMap::SplitToLensMaps(const ImageCPUData& uvImage, bool separateTextures,
                                cv::Mat& leftMap, cv::Mat& rightMap) {
  const int width = uvImage.Width();
  const int height = uvImage.Height();
  leftMap.create(height, width, CV_32FC2);
  rightMap.create(height, width, CV_32FC2);
  // A pixel takes 16 bytes, four floats, so 1000 x 500 needs 8,000,000. The sign is tested first
  // because a negative size would turn huge in the cast.
  CHECK(uvImage.DataSize() >= 0 &&
        static_cast<size_t>(uvImage.DataSize()) >= static_cast<size_t>(width) * height * 16)
      << "uv image smaller than its size";
  const float* in = reinterpret_cast<const float*>(uvImage.Data());
  // With separate textures a left x of 0.4 gives 0.8, and a right x of 0.9 gives 2 * (0.9 - 0.5) =
  // 0.8. Otherwise scale 1 and offset 0 pass x through.
  const float scale = separateTextures ? 2.0f : 1.0f;
  const float rightOffset = separateTextures ? 0.5f : 0.0f;
  for (int r = 0; r < height; ++r) {
    const float* px = in + static_cast<size_t>(r) * width * 4;
    float* left = leftMap.ptr<float>(r);
    float* right = rightMap.ptr<float>(r);
    for (int c = 0; c < width; ++c) {
      left[2 * c] = scale * px[4 * c];
      left[2 * c + 1] = px[4 * c + 1];
      right[2 * c] = scale * (px[4 * c + 2] - rightOffset);
      right[2 * c + 1] = px[4 * c + 3];
    }
  }
}

}  // namespace olmrender
