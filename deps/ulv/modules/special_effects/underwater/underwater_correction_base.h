// What every underwater back-end shares: frame size and pixel format, the
// colour tables, the correction parameters, the correction state carried from
// frame to frame (and, through the caller, from video to video), the frame
// checks, and the three correction stages on a blue-green-red image.
#pragma once

#include <array>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "hpc/ulv_common.h"
#include "isp/curve/lut3d/lut3d.h"

namespace ulv {

class UnderwaterCorrectionBase {
 public:
  struct HazeParams {
    float guide_eps = 0.01f;
    float light_fraction = 0.001f;
    float min_transmission = 0.3f;
    float haze_weight = 0.45f;
  };
  struct ColorParams {
    float green_to_red = 2.0f;
    float blue_to_red = -1.0f;
    float blue_to_green = 0.3f;
    float green_to_blue = 0.6f;
    double bright_target = 0.55;
    double bright_gain = 1.5;
  };
  struct Params {
    HazeParams haze;
    ColorParams color;
  };

  UnderwaterCorrectionBase(int width, int height);
  virtual ~UnderwaterCorrectionBase();
  UnderwaterCorrectionBase(const UnderwaterCorrectionBase&) = delete;
  UnderwaterCorrectionBase& operator=(const UnderwaterCorrectionBase&) = delete;

  // Refuses frames smaller than 64 x 64.
  virtual aError Init();
  virtual aError ProcessImage(const cv::Mat& input, cv::Mat& output) = 0;
  virtual aError ProcessVideoFrame(const cv::Mat& input, cv::Mat& output) = 0;
  // Brings the merged table up to date with the loaded table and the strength.
  virtual aError AdjustLut();

  void SetPixelFormat(int format);
  int GetPixelFormat() const { return pixel_format_; }
  aError LoadLut(const std::string& path);
  void SetLut(const std::shared_ptr<LUT3d>& lut);
  void SetStrengthParams(float strength, float balance);
  void SetParams(const ColorParams& color, const HazeParams& haze);
  void SetSmoothFactor(float factor);
  void ResetCorrectionState();
  void GetCorrectionState(float* exponent, std::array<float, 3>* light) const;
  void SetCorrectionState(float exponent, const std::array<float, 3>& light);
  // A new stream: the end-of-stream latch and the frame count are cleared.
  void Reset();

  // Input and output size checks; empty matrices fail only when strict.
  aError CheckParam(const cv::Mat& input, const cv::Mat& output, bool strict) const;

  // The stages on three-channel 8-bit blue-green-red images.
  void ChannelCompensate(const cv::Mat& src, cv::Mat& out);
  void Brighten(cv::Mat& image);
  void RemoveHaze(cv::Mat& image);
  // The per-pixel minimum of the three channels, eroded, into `dark`.
  static void DarkChannel(const cv::Mat& image, cv::Mat& dark);
  // False when no pixel qualifies (every candidate is black).
  bool EstimateAtmosphericLight(const cv::Mat& small, const cv::Mat& grey, const cv::Mat& dark,
                                std::array<float, 3>* light) const;
  cv::Mat TransmissionMap(const cv::Mat& small, const std::array<float, 3>& light) const;
  void RecoverScene(cv::Mat& image, const cv::Mat& transmission) const;

  // Exponent update of the brightening from a grey mean in 0..1; the state
  // stays as it was when the mean gives no finite exponent (0 or 1).
  void UpdateExponent(double mean);
  // The carried light moved towards this frame's estimate.
  void UpdateLight(const std::array<float, 3>& estimate);
  // (strength * gamma + 1 - strength) - 1: brightening wanted when negative.
  float BrightenPower() const;

  // The state, read by the tests.
  const Params& WorkingParams() const { return params_; }
  bool SkipCorrection() const { return skip_correction_; }
  bool Initialized() const { return initialized_; }
  const LUT3d& MergedLut() const { return merged_lut_; }

 protected:
  int width_;
  int height_;
  int pixel_format_ = BGRA32;
  int blue_index_ = 0;
  bool eof_ = false;
  int frame_count_ = 0;
  std::shared_ptr<LUT3d> lut_;
  std::shared_ptr<LUT3d> identity_lut_;
  bool lut_merged_ = true;
  LUT3d merged_lut_;
  int small_width_;
  int small_height_;
  Params params_;
  Params default_params_;
  float strength_ = 1.0f;
  float balance_ = 0.5f;
  std::array<float, 3> atmospheric_light_{{0.0f, 0.0f, 0.0f}};
  float smooth_factor_ = 0.98f;
  float gamma_ = 0.0f;
  bool skip_correction_ = false;
  bool initialized_ = false;
};

// Image helpers the back-ends share.
namespace underwater {

bool EmptyImage(const cv::Mat& m);
// A frame before a successful Init: the condition is logged under `function`
// and the answer is -11 with an empty message.
aError NotInitialised(const char* file, int line, const char* function);
// Side of the square erosion and dilation element for a reduced image.
int MorphologySide(const cv::Mat& small);
// Channel means of three (or four) byte pixels sampled at every 4th row and column.
std::array<float, 3> SampledChannelMeans(const cv::Mat& image);
// Soft threshold of a mean difference: d above 60, else max((d - 20) * 1.5, 0).
float SoftDifference(float d);

}  // namespace underwater

}  // namespace ulv
