// The vectorised CPU underwater back-end on four-byte pixels in the frame's
// own byte order. Each pixel pass handles the first N - (N mod 32) pixels in
// blocks of 32 with SSE4.1 kernels and the rest one at a time; without SSE4.1
// every pixel takes the per-pixel form. The Vulkan back-end derives from it
// and runs its compensation and haze statistics on the host.
#pragma once

#include <array>

#include "underwater/underwater_correction_base.h"

namespace ulv {

class UnderwaterCorrectionSimdV2 : public UnderwaterCorrectionBase {
 public:
  using UnderwaterCorrectionBase::UnderwaterCorrectionBase;
  ~UnderwaterCorrectionSimdV2() override = default;

  aError ProcessImage(const cv::Mat& input, cv::Mat& output) override;
  aError ProcessVideoFrame(const cv::Mat& input, cv::Mat& output) override;

  // Compensates and brightens a CV_8UC4 frame into `out`, or copies it there
  // when the frame is passed through; sets the skip flag; updates the exponent.
  void ChannelCompensateBrighten(const cv::Mat& in_img, cv::Mat& out, int blue_index);
  void ChannelCompensateBgraSimd(const cv::Mat& src, cv::Mat& dst, float mean_blue, float mean_green,
                                 float mean_red, int blue_index);
  // Updates the carried light; `map` becomes the reduced CV_32FC1 transmission.
  // `gray_format` is the pixel format the frame is held in.
  void HazeTransmissionMapCalc(const cv::Mat& frame, cv::Mat& map, int gray_format);
  // Per-pixel minimum of bytes 0, 1 and 2 of the reduced image, then eroded.
  void DarkChannelCalc(const cv::Mat& small, cv::Mat& dark) const;
  // This frame's light: the brightest gray pixel among the haziest dark values.
  // When every candidate is black the carried light stands as the estimate.
  std::array<float, 3> AtmosphericLightCalc(const cv::Mat& small, const cv::Mat& gray, const cv::Mat& dark) const;
  cv::Mat TransmissionCalc(const cv::Mat& small, const std::array<float, 3>& light) const;
  void RemoveHazeBgraSimd(cv::Mat& frame, const cv::Mat& map, const std::array<float, 3>& light) const;

  // Test switch: false makes every pass take the per-pixel form.
  static void SetBlockKernelsAllowed(bool allowed);

 private:
  aError ProcessFrame(const cv::Mat& input, cv::Mat& output);
};

}  // namespace ulv
