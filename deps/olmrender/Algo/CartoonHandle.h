// Carries each frame of the cartoon filter to the cartoon style and back:
// the input texture is copied into a buffer of its queue, read into CPU
// memory, turned into the cartoon (two frames in flight inside the effect,
// asked again while it answers "call again"), and uploaded into the output
// buffer whose texture the filter draws.
#pragma once

#include <memory>

#include <opencv2/core.hpp>

#include "Algo/AlgoUtil.h"
#include "Engine/Render/AppContext.h"
#include "Engine/Render/RenderPassPool.h"
#include "Resource/Id.h"

namespace ulv {
class CartoonStyle;
}

namespace olmrender {

class AccelerationBuffer;
class AcclerationBufferQueue;

class CartoonHandle {
 public:
  CartoonHandle(CopyMode copyMode, ImageTransferType transferType, AlgoAccelType accelType);
  ~CartoonHandle();
  CartoonHandle(const CartoonHandle&) = delete;
  CartoonHandle& operator=(const CartoonHandle&) = delete;

  // Everything for frames of width x height; at once true while the size is
  // unchanged; a failed Init is retried in full by the next call.
  bool Init(Kestrel::AppContext* appContext, int width, int height);
  bool Process(Kestrel::Gfx& gfx, const Kestrel::Id& inputTexture, const Kestrel::RenderPassItem& pass);

  void SetCopyMode(CopyMode mode);
  CopyMode GetCopyMode() const { return copyMode_; }
  ImageTransferType GetImageTransferType() const { return transferType_; }
  AlgoAccelType GetAlgoAccelType() const { return accelType_; }
  const std::shared_ptr<AccelerationBuffer>& OutputBuffer() const { return outputBuffer_; }

 private:
  std::unique_ptr<ulv::CartoonStyle> cartoonType_;
  std::shared_ptr<AccelerationBuffer> outputBuffer_;
  cv::Mat inputImage_;
  cv::Mat outputImage_;
  bool initialized_ = false;
  int width_ = 0;
  int height_ = 0;
  CopyMode copyMode_;
  std::shared_ptr<AcclerationBufferQueue> bufferQueue_;
  ImageTransferType transferType_;
  AlgoAccelType accelType_;
};

}  // namespace olmrender
