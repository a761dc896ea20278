// The underwater correction: removes the blue-green cast, the darkening and
// the haze of footage shot under water, frame by frame, and finishes every
// frame with a user colour table. The facade holds one back-end chosen by
// compute type (1 CPU, 7 Vulkan) and forwards every call to it.
#pragma once

#include <array>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "hpc/ulv_common.h"
#include "underwater/underwater_correction_base.h"

namespace ulv {

class UnderwaterCorrection {
 public:
  struct StrengthParams {
    float strength = 1.0f;
    float balance = 0.5f;
  };

  UnderwaterCorrection();
  ~UnderwaterCorrection();
  UnderwaterCorrection(const UnderwaterCorrection&) = delete;
  UnderwaterCorrection& operator=(const UnderwaterCorrection&) = delete;
  // A holder replaces its correction by a new, unopened one.
  UnderwaterCorrection(UnderwaterCorrection&&) noexcept;
  UnderwaterCorrection& operator=(UnderwaterCorrection&&) noexcept;

  static bool IsSupported(int compute_type);

  aError Open(int width, int height, int compute_type);
  void SetPixelFormat(int format);
  int GetPixelFormat() const;
  aError LoadLut(std::string path);
  void SetLut(const std::shared_ptr<LUT3d>& lut);
  void SetStrengthParams(StrengthParams params);
  void SetParams(const UnderwaterCorrectionBase::ColorParams& color,
                 const UnderwaterCorrectionBase::HazeParams& haze);
  void SetSmoothFactor(float factor);
  void ResetCorrectionState();
  void GetCorrectionState(float* exponent, std::array<float, 3>* light) const;
  void SetCorrectionState(float exponent, const std::array<float, 3>& light);
  // A new stream after the end of the last one.
  void Reset();

  aError ProcessImage(const cv::Mat& input, cv::Mat& output);
  // -20: call again with the same frame (Vulkan, first frame of a stream).
  aError ProcessVideoFrame(const cv::Mat& input, cv::Mat& output);

  UnderwaterCorrectionBase* Implementation() const { return impl_.get(); }

 private:
  std::shared_ptr<UnderwaterCorrectionBase> impl_;
  int compute_type_ = 0;
};

}  // namespace ulv
