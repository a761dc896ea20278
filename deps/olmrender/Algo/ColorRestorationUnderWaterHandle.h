// Runs the underwater correction on the frames of the underwater colour
// restoration filter: each frame is copied (padded to the working size) into
// a buffer of its queue, read into CPU memory, corrected and uploaded into
// the output buffer. The correction state is saved after every frame and
// given back whenever the handle initialises again; a new source or new
// strength parameters flush the queue and reset the correction first.
#pragma once

#include <array>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "Algo/AlgoUtil.h"
#include "Algo/BufferPadding.h"
#include "Engine/Render/AppContext.h"
#include "Engine/Render/RenderPassPool.h"
#include "Resource/Id.h"
#include "underwater/underwater_correction.h"

namespace olmrender {

class AccelerationBuffer;
class AcclerationBufferQueue;

class ColorRestorationUnderWaterHandle {
 public:
  ColorRestorationUnderWaterHandle(CopyMode copyMode, ImageTransferType transferType, AlgoAccelType accelType);
  ~ColorRestorationUnderWaterHandle();
  ColorRestorationUnderWaterHandle(const ColorRestorationUnderWaterHandle&) = delete;
  ColorRestorationUnderWaterHandle& operator=(const ColorRestorationUnderWaterHandle&) = delete;

  bool Init(Kestrel::AppContext* appContext, int width, int height, const std::string& lutPath, int paddingType);
  bool Process(Kestrel::Gfx& gfx, const Kestrel::Id& inputTexture, const Kestrel::RenderPassItem& pass,
               bool sourceChanged);

  void SetCopyMode(CopyMode mode);
  CopyMode GetCopyMode() const { return copyMode_; }
  ImageTransferType GetImageTransferType() const { return transferType_; }
  AlgoAccelType GetAlgoAccelType() const { return accelType_; }
  void SetStrength(float value);
  void SetOffset(float value);
  float GetStrength() const { return strength_; }
  float GetOffset() const { return offset_; }
  bool ParametersChanged() const { return parametersChanged_; }
  // Scalar first, then the three vector members.
  std::array<float, 4> GetCorrectionState() const;
  void SetCorrectionState(const std::array<float, 4>& state);
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  bool IsInitialized() const { return initialized_; }
  const std::shared_ptr<AccelerationBuffer>& OutputBuffer() const { return outputBuffer_; }

 private:
  // The correction of the input image into the output image, asked again
  // while it answers "call again"; the final status.
  ulv::aError RunCorrection();

  bool initialized_ = false;
  int width_ = 0;
  int height_ = 0;
  int paddingType_ = 0;
  cv::Mat inputImage_;
  cv::Mat outputImage_;
  float stateScalar_ = 0.0f;
  std::array<float, 3> stateVector_{{0.0f, 0.0f, 0.0f}};
  ulv::UnderwaterCorrection underWaterCorrection_;
  std::shared_ptr<AccelerationBuffer> outputBuffer_;
  CopyMode copyMode_;
  ImageTransferType transferType_;
  AlgoAccelType accelType_;
  std::shared_ptr<AcclerationBufferQueue> bufferQueue_;
  float strength_ = 1.0f;
  float offset_ = 0.5f;
  bool parametersChanged_ = false;
  bool stateValid_ = false;
  std::shared_ptr<AccelerationBuffer> resetBuffer_;
};

}  // namespace olmrender
