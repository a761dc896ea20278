// What the sequence denoiser's back-ends share: the settings, the window of
// frames (as I420 images and as small lumas), the flows from the window's
// reference frame to its other frames, the weight table, and the steps that do
// not depend on the compute device.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include <opencv2/core.hpp>

#include "hpc/ulv_common.h"

namespace ulv {

class sequenceDenoiseBase {
 public:
  sequenceDenoiseBase() = default;
  virtual ~sequenceDenoiseBase() = default;
  sequenceDenoiseBase(const sequenceDenoiseBase&) = delete;
  sequenceDenoiseBase& operator=(const sequenceDenoiseBase&) = delete;

  // Sizes the flows and small lumas and builds the weight table; the
  // back-ends call it first from their own init.
  virtual aError init(int32_t width, int32_t height, int32_t media_type);
  virtual aError denoiseVideoFrame(const cv::Mat& frame, std::vector<cv::Mat>& outputs) = 0;
  virtual aError denoiseImage(std::vector<cv::Mat>& images, uint32_t ref_index, cv::Mat& output) = 0;

  // A positive multiple of 8; anything else is logged and ignored.
  void setPatchSize(int32_t patch_size);
  // 2 BGR24, 3 BGRA32 or 6 YUV420.
  aError setPixelFormat(int32_t format);

  // The frame as an I420 image and its luma reduced to the flow size.
  void convertToYuvImage(const cv::Mat& frame, cv::Mat& yuv, cv::Mat& small) const;
  // Flow from `reference` to `other` in full-size luma pixels.
  void calcFlow(const cv::Mat& reference, const cv::Mat& other, cv::Mat& flow) const;
  // Flows from window position r to every other position, in parallel.
  void calcFlows(uint32_t r);
  void calcFlows(uint32_t r, const std::deque<cv::Mat>& small_images, std::vector<cv::Mat>& flows) const;
  // The reference frame with its luma replaced (chroma smoothed when asked),
  // in the pixel format.
  void composeOutputImage(const cv::Mat& reference, const cv::Mat& luma, cv::Mat& output) const;

  std::vector<cv::Mat> flows_;
  std::deque<cv::Mat> yuvImages_;
  std::deque<cv::Mat> smallImages_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t flowWidth_ = 0;
  int32_t flowHeight_ = 0;
  uint32_t refCount_ = 7;
  bool endOfStream_ = false;
  uint32_t nextIndex_ = 0;
  float denoiseLevel_ = 6.0f;
  bool chromaDenoise_ = false;
  int32_t patchSize_ = 8;
  bool bilateralPreFilter_ = false;
  std::vector<float> weightTable_;
  float flowScale_ = 4.0f;
  int32_t pixelFormat_ = BGR24;
};

}  // namespace ulv
